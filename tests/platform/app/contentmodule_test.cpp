// SPDX-License-Identifier: GPL-3.0-or-later
// The content module is opened on the first call that needs it, found
// beside the program, and a program without it answers every facility as
// unavailable with an error that names the places it tried.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/contentmodule.h"
#include "platform/http.h"

namespace fs = std::filesystem;

namespace {

// Runs a small probe program in a process of its own and searches what it prints, because whether
// a module is loaded is a state of the whole process. run() returns the probe's standard output; a
// program that cannot start gives an empty text, so the searches for expected lines fail. One test
// runs the probe at its own path, the next a copy in a temporary folder. The last test stands
// apart and asks loopbackRefuses() about a real socket.
std::string run(const fs::path& program) {
    std::string out;
    FILE* pipe = ::popen((program.string() + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(ContentModule, OpensOnFirstUseBesideTheProgram) {
    const std::string out = run(CONTENT_PROBE);
    EXPECT_NE(out.find("before 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("answer 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after 1\n"), std::string::npos) << out;
    // The line break right after the space shows that the error text is empty.
    EXPECT_NE(out.find("error \n"), std::string::npos) << out;
    EXPECT_NE(out.find("tracker 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("office 1\n"), std::string::npos) << out;
}

TEST(ContentModule, AProgramWithoutItAnswersUnavailableAndSaysWhere) {
    char templ[] = "/tmp/brindlex-content-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir(templ);
    // One level down, because the second place tried is in a lib folder beside bin: from here that
    // stays inside the temporary folder, while from dir itself it would be in /tmp.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(CONTENT_PROBE, bin / "content_probe");
    fs::permissions(bin / "content_probe", fs::perms::owner_all);
    const std::string out = run(bin / "content_probe");
    EXPECT_NE(out.find("answer 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tracker 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("office 0\n"), std::string::npos) << out;
    for (const fs::path& place : platform::contentModuleCandidates(bin))
        EXPECT_NE(out.find(place.string() + ": missing"), std::string::npos) << out;
    // A file that is no module is refused with the loader's reason.
    std::ofstream(bin / platform::kContentModuleName) << "not a shared object";
    // A new process, so the search starts afresh and nothing is kept from the failed run.
    const std::string broken = run(bin / "content_probe");
    EXPECT_NE(broken.find("answer 0\n"), std::string::npos) << broken;
    EXPECT_NE(broken.find((bin / platform::kContentModuleName).string() + ": "), std::string::npos) << broken;
    // The check above would also match ": missing", so that reason is ruled out here.
    EXPECT_EQ(broken.find((bin / platform::kContentModuleName).string() + ": missing"), std::string::npos) << broken;
    fs::remove_all(dir);
}

TEST(ContentModule, TheInstalledPlaceIsTheLibraryFolderBesideBin) {
    const auto places = platform::contentModuleCandidates("/opt/brindlex/bin");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], fs::path("/opt/brindlex/bin/brindlex-content.so"));
    EXPECT_EQ(places[1].filename(), "brindlex-content.so");
    EXPECT_EQ(places[1].parent_path().filename(), "brindlex");
    // Only the start is fixed, so lib, lib64 and lib/x86_64-linux-gnu would all pass.
    EXPECT_TRUE(places[1].string().starts_with("/opt/brindlex/lib")) << places[1];
}

TEST(LoopbackRefuses, RefusedOnlyWhereNothingListens) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the kernel picks a free one; getsockname() below reads back which.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    EXPECT_FALSE(platform::http::loopbackRefuses(port));
    ::close(listener);
    EXPECT_TRUE(platform::http::loopbackRefuses(port));
    // Out of range: not known to be refused, so the caller asks for real.
    EXPECT_FALSE(platform::http::loopbackRefuses(0));
    // Cut to 16 bits, 70000 would become 4464 and the answer would be about another port.
    EXPECT_FALSE(platform::http::loopbackRefuses(70000));
}
