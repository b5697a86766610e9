// The publisher's signatures: a key pair made once, and a minisign signature written beside
// every file mkpatch publishes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sign/Minisign.h"

// The environment variable an encrypted secret key's password is read from (never from the
// command line, where other users of the machine could read it).
inline constexpr const char* kPasswordVariable = "MKPATCH_KEY_PASSWORD";

// Reads a minisign secret-key file (plain, or encrypted with its password in
// kPasswordVariable). Returns what is wrong, or an empty text.
std::string LoadSecretKey(const std::string& path, sign::SECRET_KEY& key);

// Writes "<file>.minisig" beside every file, signed now. Returns what is wrong, or empty.
std::string SignFiles(const sign::SECRET_KEY& key, const std::vector<std::filesystem::path>& files);

// Writes a new pair into the folder: "publisher.key" (the secret key, readable by its owner
// only) and "updater.publisher.pub" (what the game's folder holds). Never replaces a file.
std::string WriteKeyPair(const std::string& folder);
