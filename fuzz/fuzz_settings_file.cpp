// Feeds arbitrary bytes to the settings file reader. The first input byte picks the file:
// odd for vadiz2.ini, even for vadiz2.in2 (taken as stored, that is mapped); the rest is the
// file's content. The other file is a valid one.
//
// Beyond surviving the input, two properties are checked:
// - a failed read leaves the record as it was;
// - whatever was read successfully is written to files that read back, and writing what was
//   read back gives the same bytes again (no field shifts or changes on the way).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/settings.h"
#include "core/settings_file.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool first_file = (data[0] & 1) != 0;
    const QByteArray content(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const Settings before = Settings::defaults();
    SharedState before_state;
    before_state.last_ip = QStringLiteral("192.0.2.1");
    Settings settings = before;
    SharedState state = before_state;

    const bool read = first_file ? settings_file::read_first_file(content, settings, state)
                                 : settings_file::read_second_file(content, settings);
    if (!read) {
        check(settings == before);
        check(state == before_state);
        return 0;
    }

    state.current_ip = state.last_ip;
    const QByteArray first = settings_file::first_file_bytes(settings, state);
    const QByteArray second = settings_file::second_file_bytes(settings);

    Settings again;
    SharedState again_state;
    check(settings_file::read_second_file(second, again));
    check(settings_file::read_first_file(first, again, again_state));
    again_state.current_ip = again_state.last_ip;
    check(settings_file::first_file_bytes(again, again_state) == first);
    check(settings_file::second_file_bytes(again) == second);
    return 0;
}
