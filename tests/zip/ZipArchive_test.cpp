// The archive kit against archives and tools that no one here wrote: Info-ZIP zip/unzip and
// Python's zipfile.
#include "zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>; // name (with "/") -> content

// Seeded, so every run builds the same bytes. Each byte is one in seven times an arbitrary value
// cut to a char, and otherwise 'a', 'b' or 'c', which gives content that is mostly repetitive but
// still holds raw bytes.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
    return bytes;
}

// Covers an empty file, a folder two levels deep and a 300000-byte file. The big file is large
// enough for the progress test to see several chunks and for the split cases to need more than one
// volume.
const Files kFiles = {
    {"readme.txt", "hello, archive\n"},
    {"empty.dat", ""},
    {"data/big.bin", RandomBytes(300000, 7)},
    {"data/deeper/small.txt", "x"},
};

// Runs the command through /usr/bin/env with "-C folder", so the program is found on PATH and runs
// inside that folder. For example, Tool({"zip", "-q"}, dir) runs "env -C dir zip -q".
testsupport::RUN_RESULT Tool(const std::vector<std::string>& command, const std::string& folder) {
    std::vector<std::string> arguments = {"-C", folder};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return testsupport::RunProgram("/usr/bin/env", arguments);
}

// Reads every entry of an archive with the kit, by the name it hands out.
Files ReadAll(zip::CZipArchive& archive) {
    // Keyed by GetEntryName, so the result shows names after the kit's conversion; directory
    // entries are skipped.
    Files files;
    for (uint32_t i = 0; i < archive.GetCount(); ++i) {
        if (archive.IsDirectory(i))
            continue;
        // A failed open is recorded but does not stop the loop, so one bad entry still lets the
        // rest be compared.
        EXPECT_TRUE(archive.OpenEntry(i)) << archive.LastError().strText;
        std::string content;
        char buffer[4096];
        // Reads until ReadEntry returns 0 or a negative value; only positive counts are appended.
        for (ptrdiff_t n; (n = archive.ReadEntry(buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<size_t>(n));
        EXPECT_TRUE(archive.CloseEntry()) << archive.LastError().strText;
        files[archive.GetEntryName(i)] = content;
    }
    return files;
}

// Builds the names the kit hands out by default, with every '/' turned into '\\':
// "data/deeper/small.txt" becomes "data\\deeper\\small.txt".
Files WithBackslashes(const Files& files) {
    Files converted;
    for (const auto& [name, content] : files) {
        std::string windows = name;
        for (char& c : windows)
            if (c == '/')
                c = '\\';
        converted[windows] = content;
    }
    return converted;
}

// A null password leaves the archive unencrypted. Each entry follows the order BeginEntry,
// WriteEntry, EndEntry, and Close finishes the archive; any failing step returns false at once.
bool WriteArchive(const std::string& path, const Files& files, const char* password) {
    zip::CZipArchive archive;
    if (password)
        archive.SetPassword(password);
    if (!archive.Open(path, zip::OpenMode::Create))
        return false;
    for (const auto& [name, content] : files) {
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = name;
        // Every entry gets the same fixed DOS date and time, taken from one Unix time value.
        zip::DosDateTime(1700000000, info.nDate, info.nTime);
        // The size is declared before the content is written.
        info.nUncompressedSize = content.size();
        if (!archive.BeginEntry(info) || !archive.WriteEntry(content.data(), content.size()) ||
            !archive.EndEntry())
            return false;
    }
    return archive.Close();
}

class ZipKit : public ::testing::Test {
protected:
    // Every test starts from a fresh temporary folder holding kFiles under "src/".
    void SetUp() override {
        for (const auto& [name, content] : kFiles)
            m_dir.Write("src/" + name, content);
    }
    // Keys files by their path relative to the folder in generic form, with forward slashes, so
    // the result compares directly with kFiles. Each file is read through its path relative to the
    // temporary folder's root.
    Files Extracted(const std::string& folder) {
        Files files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path() + folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), m_dir.Path() + folder).generic_string()] =
                    m_dir.Read(fs::relative(entry.path(), m_dir.Path()).string());
        return files;
    }
    testsupport::TempDir m_dir;
};

TEST_F(ZipKit, InfoZipArchivesAreRead) {
    const struct {
        const char* label;
        std::vector<std::string> zipArguments;
        const char* password;
    } cases[] = {
        {"plain", {"-r", "../plain.zip", "."}, nullptr},
        {"traditional encryption", {"-r", "-P", "secret", "../crypt.zip", "."}, "secret"},
        {"stored, encrypted", {"-r", "-0", "-P", "secret", "../stored.zip", "."}, "secret"},
        {"split into volumes", {"-r", "-s", "64k", "../split.zip", "."}, nullptr},
        {"split and encrypted", {"-r", "-s", "64k", "-P", "pw", "../splitcrypt.zip", "."}, "pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> command = {"zip", "-q"};
        command.insert(command.end(), c.zipArguments.begin(), c.zipArguments.end());
        // zip runs inside "src", so the archive is written one level up, into the temporary folder
        // itself.
        ASSERT_EQ(Tool(command, m_dir.Path() + "src").nExitCode, 0);
        // The archive argument is always the one just before "."; dropping its "../" gives the
        // name inside the temporary folder, so "../plain.zip" becomes "plain.zip".
        std::string archivePath =
            m_dir.Path() + c.zipArguments[c.zipArguments.size() - 2].substr(3);
        zip::CZipArchive archive;
        if (c.password)
            archive.SetPassword(c.password);
        ASSERT_TRUE(archive.Open(archivePath, zip::OpenMode::Read)) << archive.LastError().strText;
        // Names come back with backslashes, because the kit converts separators when reading
        // unless it is told to keep them.
        EXPECT_EQ(ReadAll(archive), WithBackslashes(kFiles));
    }
    // A first volume, "split.z01", shows that the 64k split cases really produced several volumes.
    EXPECT_TRUE(fs::exists(m_dir.Path() + "split.z01"));
}

TEST_F(ZipKit, KitArchivesAreReadByOthers) {
    for (const char* password : {static_cast<const char*>(nullptr), "s3cret"}) {
        SCOPED_TRACE(password ? password : "no password");
        // The encrypted round writes to a different file, so both archives stay on disk.
        const std::string archive = m_dir.Path() + (password ? "crypt.zip" : "plain.zip");
        ASSERT_TRUE(WriteArchive(archive, kFiles, password));
        // Clears "out" so the files from the unencrypted round cannot make the encrypted round
        // pass.
        fs::remove_all(m_dir.Path() + "out");
        std::vector<std::string> unzip = {"unzip", "-q", "-d", "out"};
        if (password)
            unzip.insert(unzip.end(), {"-P", password});
        unzip.push_back(archive);
        testsupport::RUN_RESULT run = Tool(unzip, m_dir.Path());
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
        EXPECT_EQ(Extracted("out"), kFiles);

        // Python reads every entry, with the password when one is given, and prints its name,
        // length and CRC-32. Only the big file's line is checked: name and length 300000.
        const std::string script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None\n"
            "for i in z.infolist():\n"
            "    data = z.read(i, pwd=pwd)\n"
            "    print(i.filename, len(data), __import__('zlib').crc32(data))\n";
        std::vector<std::string> python = {"python3", "-c", script, archive};
        if (password)
            python.push_back(password);
        run = Tool(python, m_dir.Path());
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
        EXPECT_NE(run.strStdout.find("data/big.bin 300000"), std::string::npos) << run.strStdout;
    }
}

TEST_F(ZipKit, AppendingKeepsWhatWasThereAndRollsBack) {
    const std::string path = m_dir.Path() + "a.zip";
    // std::map keeps the entries in name order, so "one.txt" is written first and "two.txt"
    // second.
    ASSERT_TRUE(WriteArchive(path, {{"one.txt", "1"}, {"two.txt", "22"}}, "pw"));
    const std::string before = m_dir.Read("a.zip");
    zip::CZipArchive archive;
    archive.SetPassword("pw");
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Update));
    // Offset of the local header of entry 1. The bytes before it must come through the append
    // unchanged.
    const uint64_t directoryStart = archive.GetEntryInfo(1).nLocalOffset;
    zip::ZIP_ENTRY_INFO info;
    info.strStoredName = "three.txt";
    ASSERT_TRUE(archive.BeginEntry(info));
    ASSERT_TRUE(archive.WriteEntry("333", 3));
    // Rolls back while an entry is still being written, without EndEntry; the file must then equal
    // its saved bytes exactly.
    ASSERT_TRUE(archive.RollBack());
    EXPECT_EQ(m_dir.Read("a.zip"), before);

    // The same object is opened again after RollBack.
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Update));
    ASSERT_TRUE(archive.BeginEntry(info));
    ASSERT_TRUE(archive.WriteEntry("333", 3));
    // Close is called with the entry still open, and the reread below expects "333" as a whole
    // entry.
    ASSERT_TRUE(archive.Close());
    const std::string after = m_dir.Read("a.zip");
    // Compares only the first directoryStart bytes of the old and new archive.
    EXPECT_EQ(after.compare(0, directoryStart, before, 0, directoryStart), 0);
    zip::CZipArchive reread;
    reread.SetPassword("pw");
    ASSERT_TRUE(reread.Open(path, zip::OpenMode::Read));
    EXPECT_EQ(ReadAll(reread), (Files{{"one.txt", "1"}, {"two.txt", "22"}, {"three.txt", "333"}}));
    // "unzip -t" tests every entry with the password; exit code 0 means Info-ZIP accepts the
    // appended archive.
    testsupport::RUN_RESULT run = Tool({"unzip", "-t", "-P", "pw", path}, m_dir.Path());
    EXPECT_EQ(run.nExitCode, 0) << run.strStdout;
}

// 70000 entries exceeds 65535, the most the 16-bit entry count of a classic ZIP end record can
// hold, so the archive needs ZIP64 records to list them all.
TEST_F(ZipKit, ManyEntriesAndLargeOffsetsUseZip64) {
    const std::string path = m_dir.Path() + "many.zip";
    {
        zip::CZipArchive archive;
        ASSERT_TRUE(archive.Open(path, zip::OpenMode::Create));
        for (int i = 0; i < 70000; ++i) {
            zip::ZIP_ENTRY_INFO info;
            // A char plus a std::string gives names "f0" to "f69999"; the entries are empty,
            // written with no WriteEntry call.
            info.strStoredName = 'f' + std::to_string(i);
            ASSERT_TRUE(archive.BeginEntry(info));
            ASSERT_TRUE(archive.EndEntry());
        }
        ASSERT_TRUE(archive.Close());
    }
    zip::CZipArchive archive;
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Read)) << archive.LastError().strText;
    EXPECT_EQ(archive.GetCount(), 70000u);
    EXPECT_EQ(archive.GetEntryName(69999), "f69999");
    testsupport::RUN_RESULT run =
        Tool({"python3", "-c",
              "import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))", path},
             m_dir.Path());
    // Python must also count all 70000 entries.
    EXPECT_EQ(run.strStdout, "70000\n") << run.strStderr;

    // A ZIP64 archive written by Python is read too.
    run = Tool({"python3", "-c",
                "import zipfile,sys\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    with z.open('x.txt', 'w', force_zip64=True) as f: f.write(b'sixty-four')\n",
                m_dir.Path() + "py64.zip"},
               m_dir.Path());
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    zip::CZipArchive python;
    ASSERT_TRUE(python.Open(m_dir.Path() + "py64.zip", zip::OpenMode::Read));
    EXPECT_EQ(ReadAll(python), (Files{{"x.txt", "sixty-four"}}));
}

TEST_F(ZipKit, StoredNamesAreKeptByteForByte) {
    // Built with an explicit length of 7, so the embedded NUL stays part of the name.
    const std::string name("a\0b/c\\d", 7);
    const std::string path = m_dir.Path() + "names.zip";
    {
        zip::CZipArchive archive;
        // Keeping stored names is set both when writing and when reading.
        archive.SetKeepStoredNames(true);
        ASSERT_TRUE(archive.Open(path, zip::OpenMode::Create));
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = name;
        ASSERT_TRUE(archive.BeginEntry(info) && archive.EndEntry() && archive.Close());
    }
    zip::CZipArchive kept;
    kept.SetKeepStoredNames(true);
    ASSERT_TRUE(kept.Open(path, zip::OpenMode::Read));
    EXPECT_EQ(kept.GetEntryName(0), name);
    zip::CZipArchive converted;
    ASSERT_TRUE(converted.Open(path, zip::OpenMode::Read));
    // Without that setting, '/' becomes '\\', and the backslash already in the name stays as it
    // is.
    EXPECT_EQ(converted.GetEntryName(0), std::string("a\0b\\c\\d", 7));
}

TEST_F(ZipKit, ExtractionReplacesOnlyWhenWhole) {
    const std::string path = m_dir.Path() + "x.zip";
    ASSERT_TRUE(WriteArchive(path, kFiles, "pw"));
    zip::CZipArchive archive;
    archive.SetPassword("pw");
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Read));
    // A stale file already sits where big.bin will go; it must be replaced.
    m_dir.Write("out/data/big.bin", "old content");
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        ASSERT_TRUE(archive.ExtractFile(i, m_dir.Path() + "out", true, nullptr,
                                        [&](uint64_t done, uint64_t size) {
                                            // Only callbacks for the 300000-byte file are
                                            // recorded.
                                            if (size == 300000)
                                                progress.push_back({done, size});
                                        }));
    EXPECT_EQ(Extracted("out"), kFiles);
    // 300000 / 65535 rounds up to 5 calls: 65535, 131070, 196605, 262140 and 300000.
    ASSERT_EQ(progress.size(), 5u); // 65,535-byte chunks
    EXPECT_EQ(progress[0].first, 65535u);
    EXPECT_EQ(progress.back().first, 300000u);

    // A new name, without folders.
    const std::string newName = "renamed.txt";
    // Index 3 is the fourth entry written, which in map order is "readme.txt". It is written under
    // the given name straight into "flat", with its folders dropped.
    ASSERT_TRUE(archive.ExtractFile(3, m_dir.Path() + "flat", false, &newName));
    EXPECT_TRUE(fs::exists(m_dir.Path() + "flat/renamed.txt"));

    // The wrong password: the archive counts as damaged and the old file stays.
    zip::CZipArchive wrong;
    wrong.SetPassword("not it");
    ASSERT_TRUE(wrong.Open(path, zip::OpenMode::Read));
    m_dir.Write("out2/readme.txt", "old");
    // Looks up the entry by name rather than trusting an index.
    uint32_t readme = 0;
    while (wrong.GetEntryName(readme) != "readme.txt")
        ++readme;
    EXPECT_FALSE(wrong.ExtractFile(readme, m_dir.Path() + "out2", true));
    // The wrong password is reported as damage and names the archive's path.
    EXPECT_EQ(wrong.LastError().failure, zip::ZipFailure::Damaged);
    EXPECT_EQ(wrong.LastError().strArchive, path);
    EXPECT_EQ(m_dir.Read("out2/readme.txt"), "old");
    // No ".temp" file is left behind, and the old content stays, because the target is replaced
    // only when extraction succeeds.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "out2/readme.txt.temp"));
}

// Calls that the archive cannot serve because of how they are made are the caller's bug,
// reported as such and never as a damaged archive (which would send a patch to be fetched
// again).
TEST_F(ZipKit, WrongUseIsNotDamage) {
    const std::string path = m_dir.Path() + "a.zip";
    // The archive is written with an empty password string rather than null.
    ASSERT_TRUE(WriteArchive(path, {{"a.txt", "a"}}, ""));
    zip::CZipArchive archive;
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Read));
    zip::CZipArchive other;
    // "b.zip" is newly created and has no entries.
    ASSERT_TRUE(other.Open(m_dir.Path() + "b.zip", zip::OpenMode::Create));
    std::vector<uint8_t> buffer(4096);
    const struct {
        const char* what;
        std::function<bool()> call;
        // The archive whose LastError must report Misuse. For a copy, this is the archive the call
        // was made on.
        zip::CZipArchive& reporter;
    } cases[] = {
        {"an entry that does not exist", [&] { return archive.OpenEntry(7); }, archive},
        {"extraction of a missing entry",
         [&] { return archive.ExtractFile(7, m_dir.Path() + "out", true); }, archive},
        {"no entry open", [&] { return archive.CloseEntry(); }, archive},
        {"a copy of a missing entry",
         [&] { return other.CopyEntry(archive, 7, buffer, {}, nullptr); }, other},
        {"no entry being written", [&] { return other.WriteEntry("x", 1); }, other},
        {"a write to an archive open for reading",
         [&] { return archive.CopyEntry(other, 0, buffer, {}, nullptr); }, archive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(c.reporter.LastError().failure, zip::ZipFailure::Misuse);
    }
    // The failed calls must not have extracted anything.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "out/a.txt"));
}

TEST_F(ZipKit, ContainedNames) {
    // Backslashes as separators and dots inside a component are accepted.
    for (const char* name : {"a.txt", "vx\\a.vrk", "1234/vx/a", "a..b", ".hidden"})
        EXPECT_TRUE(zip::IsContainedName(name)) << name;
    // Rejected are the empty name, absolute paths with either separator, a drive letter, and any
    // ".." component, for example "a\\..\\..\\x" or a trailing "a/..".
    for (const char* name : {"", "/etc/passwd", "\\x", "C:\\x", "../x", "a\\..\\..\\x", "a/.."})
        EXPECT_FALSE(zip::IsContainedName(name)) << name;
}

// Archives cut short and with flipped bytes are read without a crash, a hang or a huge
// allocation; whatever is read whole is right.
TEST_F(ZipKit, DamagedArchivesAreReportedNeverFatal) {
    const std::string path = m_dir.Path() + "good.zip";
    const Files files = {
        {"a.txt", RandomBytes(5000, 1)}, {"b/c.txt", RandomBytes(20000, 2)}, {"d.txt", "short"}};
    // Encrypted with "pw", so damage also reaches the decryption path.
    ASSERT_TRUE(WriteArchive(path, files, "pw"));
    const std::string good = m_dir.Read("good.zip");
    std::mt19937 random(99);
    int opened = 0;
    for (int round = 0; round < 600; ++round) {
        std::string bad = good;
        if (round < 150) {
            // The first 150 rounds cut the archive to a random length shorter than the whole.
            bad.resize(random() % good.size());
        } else {
            // Flips concentrated on the headers at both ends, where the structure is.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
                // Each flip lands either in the first 200 bytes or in the last 300.
                size_t at = random() % 2 ? random() % 200 : good.size() - 1 - random() % 300;
                bad[at] = static_cast<char>(random());
            }
        }
        m_dir.Write("bad.zip", bad);
        zip::CZipArchive archive;
        archive.SetPassword("pw");
        // Refusing to open is allowed, but must come with a failure code.
        if (!archive.Open(m_dir.Path() + "bad.zip", zip::OpenMode::Read)) {
            EXPECT_NE(archive.LastError().failure, zip::ZipFailure::None);
            continue;
        }
        ++opened;
        for (uint32_t i = 0; i < archive.GetCount(); ++i) {
            // An entry that cannot be opened is skipped, not failed.
            if (!archive.OpenEntry(i))
                continue;
            std::string content;
            char buffer[8192];
            ptrdiff_t n;
            while ((n = archive.ReadEntry(buffer, sizeof buffer)) > 0)
                content.append(buffer, static_cast<size_t>(n));
            auto found = files.find(archive.GetEntryInfo(i).strStoredName);
            // Content is compared only when reading ended at 0, CloseEntry accepted it and the
            // name is one of the originals; anything read whole must then be exactly right.
            if (n == 0 && archive.CloseEntry() && found != files.end()) {
                EXPECT_EQ(content, found->second);
            }
        }
    }
    // At least one damaged archive must still open, so the entry-reading path is exercised.
    EXPECT_GT(opened, 0);
}

} // namespace
