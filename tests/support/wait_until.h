#pragma once
// Bounded waiting for something another thread or process does.

#include <chrono>
#include <functional>

// Checks the condition every millisecond until it holds or the limit has passed; true if it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
