#pragma once

#include <QString>

// The three written forms of a settings file field.
namespace settings_field_writer {

// A double quote, the text, a double quote. The form has no escape, so the characters that
// would end the field or the line early are replaced (see the definition).
QString text(const QString& value);

// The text as text() stores it between the quotes.
QString storable_text(const QString& value);

// A number between double quotes: a blank where a minus sign would stand, then the digits,
// with "." before any fraction digits (" 1", "-5", " 2.5", " 0.5").
QString number_text(double value);
QString number_text(float value);

// The digits alone, without quotes or blank.
QString bare_number(int value);

}  // namespace settings_field_writer
