// CSV field texts of the view export: escaping one field, and the text of one
// property value.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ombrel {

// The text unchanged when it holds no comma, double quote, CR or LF;
// otherwise quoted with every inner double quote doubled. A text that begins
// with = + - @ tab or CR, which spreadsheets evaluate, gets a leading quote.
std::string csv_escape_field(std::string_view text);

// The text of a parsed property value: null -> "", booleans and numbers their
// JSON text, a string itself, an array its elements joined with "; " (strings
// as themselves, others as compact JSON), an object its compact JSON. Objects
// are written in their generic form: keys sorted bytewise, each key once.
std::string property_value_to_csv_text(const json::Value& value);

}  // namespace ombrel
