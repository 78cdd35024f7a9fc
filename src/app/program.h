#pragma once

#include <functional>

#include "acquisition/service_profile.h"

class AdrioApp;
class QApplication;

// The whole program on an application object: start-up, the event loop and the exit code.
// The endpoints are the built-in services unless a bench passes its own; started, when
// given, runs once start-up is through and before the event loop.
int run_program(QApplication& application, const ServiceEndpoints& endpoints = {},
                const std::function<void(AdrioApp&)>& started = {});
