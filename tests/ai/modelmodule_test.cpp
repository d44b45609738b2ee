// SPDX-License-Identifier: GPL-3.0-or-later
// The model runtime lives in the model module: a program opens it on its
// first model load (never to find out that the file is missing), finds it
// beside itself, and without it loads no model and says where it looked.
#include "ai/modelruntime.h"
#include "platform/programmodule.h"
#include "testfiles.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string run(const fs::path& program, const fs::path& model) {
    return testfiles::capture(program.string() + " '" + model.string() + "' '" BRINDLEX_MODELCHECK "' 2>/dev/null");
}

}  // namespace

TEST(ModelModule, OpensOnTheFirstLoadBesideTheProgram) {
    const std::string out = run(MODEL_PROBE, testmodels::endsAtOnce());
    EXPECT_NE(out.find("absent 0 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("loaded 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("error \n"), std::string::npos) << out;
}

TEST(ModelModule, WithoutItNoModelLoadsAndTheErrorSaysWhere) {
    char templ[] = "/tmp/brindlex-model-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path bin = fs::path(templ) / "bin";
    fs::create_directories(bin);
    fs::copy_file(MODEL_PROBE, bin / "model_probe");
    fs::permissions(bin / "model_probe", fs::perms::owner_all);
    const std::string out = run(bin / "model_probe", testmodels::endsAtOnce());
    EXPECT_NE(out.find("loaded 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after 0\n"), std::string::npos) << out;
    for (const fs::path& place : platform::moduleCandidates(bin, brindlex::kModelModuleName))
        EXPECT_NE(out.find(place.string() + ": missing"), std::string::npos) << out;
    // A file that is no module is refused with the loader's reason.
    std::ofstream(bin / brindlex::kModelModuleName) << "not a shared object";
    const std::string broken = run(bin / "model_probe", testmodels::endsAtOnce());
    EXPECT_NE(broken.find("loaded 0\n"), std::string::npos) << broken;
    EXPECT_NE(broken.find((bin / brindlex::kModelModuleName).string() + ": "), std::string::npos) << broken;
    EXPECT_EQ(broken.find((bin / brindlex::kModelModuleName).string() + ": missing"), std::string::npos) << broken;
    fs::remove_all(templ);
}
