// Package archives of any size for the benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Ends the benchmark with the reason.
[[noreturn]] void Die(const std::string& why);

// A package of entries of 1 MiB of text-like content (deflating to about a third), named
// "<prefix><n>.bin"; seed varies the content.
void CreatePackage(const std::string& path, int entries, unsigned seed,
                   const std::string& prefix = "data/entry");

// Seconds of a steady-clock duration.
double Seconds(std::chrono::steady_clock::duration duration);

// What `vrk check` does: every entry read through (decrypted, inflated, its CRC checked).
// Returns the seconds it took.
double CheckPackage(const std::string& path);

// Prints the benchmark process's peak memory, with its goal ("" for none).
void PrintPeakMemory(const std::string& goal);

// Grows a package to at least the size by appending copies of its own entries as they are.
void GrowPackage(const std::string& path, uint64_t size);
