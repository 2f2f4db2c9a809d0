// The secrets' store on the real system: the Credential Manager under Wine;
// on Linux the password file on real files, the Secret Service being out of
// reach (the tests point the session bus nowhere, so no desktop's keyring is
// ever touched).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/secret.h"

#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qan::test {
namespace {

#ifdef _WIN32

TEST(SecretTest, TheCredentialManagerKeepsReplacesAndRemovesASecret) {
    const std::string name = "test-" + std::to_string(GetCurrentProcessId());
    std::string problem = "stale";
    EXPECT_EQ(readsecret(name, problem), std::nullopt);
    EXPECT_EQ(problem, "");

    writesecret(name, "first");
    writesecret(name, "pass wörd");
    EXPECT_EQ(readsecret(name, problem), "pass wörd");
    EXPECT_EQ(problem, "");
    // Where and how the system keeps it: the user's own, on this machine.
    const std::wstring target = L"QAN-Setup-Tool/" + std::wstring(name.begin(), name.end());
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) << GetLastError();
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize),
              "pass wörd");
    CredFree(credential);
    // Another name is another secret.
    EXPECT_EQ(readsecret(name + "-other", problem), std::nullopt);

    writesecret(name, "");
    EXPECT_EQ(readsecret(name, problem), std::nullopt);
    EXPECT_EQ(problem, "");
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(writesecret(name, ""));
}

#else

class SecretTest : public ::testing::Test {
public:
    SecretTest() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qan-test-bus", 1);
        static std::atomic<int> serial{0};
        folder = std::filesystem::temp_directory_path() /
                 ("qan-secret-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(folder);
        file = (folder / "mqtt-password").string();
    }
    ~SecretTest() override { std::filesystem::remove_all(folder); }

    void make(const std::string& text, mode_t mode) const {
        std::ofstream(file, std::ios::binary) << text;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    mode_t mode() const {
        struct stat status {};
        EXPECT_EQ(::lstat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    std::filesystem::path folder;
    std::string file;
};

// First in the file: a test run alone (as CTest runs each) starts without it.
TEST_F(SecretTest, LibsecretIsLoadedOnlyWhenASecretIsAskedFor) {
    EXPECT_EQ(::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
    std::string problem;
    readsecret("mqtt", problem, file);
    EXPECT_NE(::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(SecretTest, WithoutTheSecretServiceTheFileKeepsTheSecretForItsOwnerAlone) {
    // Open to others before: the new file is not.
    make("old", 0644);
    writesecret("mqtt", "pass wörd", file);
    EXPECT_EQ(mode(), 0600u);
    std::ifstream written(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "pass wörd");
    std::string problem = "stale";
    EXPECT_EQ(readsecret("mqtt", problem, file), "pass wörd");
    EXPECT_EQ(problem, "");

    // One written by hand ends in a line end.
    make("by hand\n", 0600);
    EXPECT_EQ(readsecret("mqtt", problem, file), "by hand");

    writesecret("mqtt", "", file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(readsecret("mqtt", problem, file), std::nullopt);
    EXPECT_EQ(problem, "") << "a missing file is simply none stored";
}

TEST_F(SecretTest, AFileOthersCouldReadOrReplaceIsRefusedAndTheRefusalSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* cause;
    };
    const std::filesystem::path target = folder / "elsewhere";
    const Case cases[] = {
        {"readable by others", [&] { make("secret", 0644); }, "may be read or written by others"},
        {"writable by the group", [&] { make("secret", 0620); }, "may be read or written by others"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "is not a regular file"},
        {"a link to a file of our own",
         [&] {
             std::ofstream(target) << "secret";
             std::filesystem::permissions(target,
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
             std::filesystem::create_symlink(target, file);
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        std::filesystem::remove(target);
        c.make();
        std::string problem;
        EXPECT_EQ(readsecret("mqtt", problem, file), std::nullopt);
        EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
        EXPECT_NE(problem.find(file), std::string::npos) << problem;
        EXPECT_NE(problem.find("no Secret Service"), std::string::npos) << problem;
    }
}

TEST_F(SecretTest, WhatIsNoFileOfOursIsNeverReplaced) {
    const std::filesystem::path target = folder / "elsewhere";
    std::ofstream(target) << "theirs";
    std::filesystem::create_symlink(target, file);
    EXPECT_THROW(writesecret("mqtt", "mine", file), std::runtime_error);
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    try {
        writesecret("mqtt", "mine", file);
        ADD_FAILURE() << "a FIFO was replaced";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "theirs");
}

TEST_F(SecretTest, WithNeitherTheSecretServiceNorAFileNothingIsKeptAndTheCauseIsTold) {
    std::string problem;
    EXPECT_EQ(readsecret("mqtt", problem), std::nullopt);
    EXPECT_NE(problem.find("no Secret Service ("), std::string::npos) << problem;
    EXPECT_NE(problem.find("no password file set"), std::string::npos) << problem;
    try {
        writesecret("mqtt", "secret");
        ADD_FAILURE() << "stored nowhere without a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no Secret Service ("), std::string::npos) << error.what();
    }
    // A file that cannot be written says its own cause and the Secret Service's.
    try {
        writesecret("mqtt", "secret", (folder / "missing" / "password").string());
        ADD_FAILURE() << "written into a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("(no Secret Service: "), std::string::npos) << error.what();
    }
}

#endif

}  // namespace
}  // namespace qan::test
