#pragma once

// Linking counting_new.cpp into a program replaces every form of operator new
// and delete with ones over malloc and free that count the allocations made
// while `gCounting` is set, so a test can show that a frame allocates nothing.

#include <cstddef>

namespace counting_new {

extern bool gCounting;
extern std::size_t gAllocations;

}  // namespace counting_new
