#pragma once
// Where the server's output goes, piece by piece, in order. Putting text never waits for the
// output itself.

#include <string>

class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void Put(std::string text) = 0;
};
