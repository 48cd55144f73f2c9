#pragma once
// Names for parameterised test cases, made from the text that describes each case, so that a
// failure reads "FetchStopTest.Stops/before_the_ACK" rather than ".../0".

#include <string>
#include <string_view>
#include <vector>

// Blanks become underscores ("before the ACK" gives "before_the_ACK"); a sign that a test name
// cannot hold is spelled out ("-7" gives "Minus7", other bytes their hex code), so inputs that
// differ only in signs keep different names. Empty text gives "Empty".
std::string TestName(std::string_view description);

// The name generator for cases that carry their description in a field: pass &Case::field.
template <auto Field>
struct NameFrom {
    template <class Info>
    std::string operator()(const Info& info) const {
        return TestName(info.param.*Field);
    }
};

// The name of a case made of a program's arguments: the arguments with a blank between them.
std::string ArgumentsName(const std::vector<const char*>& args);

// The name generator for cases that carry a program's arguments in a field.
template <auto Field>
struct NameFromArguments {
    template <class Info>
    std::string operator()(const Info& info) const {
        return ArgumentsName(info.param.*Field);
    }
};
