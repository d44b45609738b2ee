// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in backend for real, on the forced-token model of tests/ai that
// answers 24 × "a": a trivial answer the file's text cannot hold, so naming
// with the server unreachable proposes no name.
#include <gtest/gtest.h>

#include "ai/localllm.h"
#include "ai/naming/namingservice.h"
#include "brindlex/loc.h"
#include "testmodels.h"

using namespace brindlex;

TEST(BuiltInNaming, ATrivialAnswerIsNoNameAndTheFileKeepsItsName) {
    Loc::shared().installForRendering("zh-Hans");
    LocalLLM::Options o;
    const auto model = testmodels::onlyA();
    // The path is captured by value, so the option stays valid whatever happens to the local
    // variable.
    o.modelPath = [model] { return std::optional(model); };
    o.modelCheckProgram = BRINDLEX_MODELCHECK;
    o.contextSize = 256;
    LocalLLM llm(o);
    NamingBackends b;
    // Reporting the server as unreachable sends the service to `builtIn`; the generate function
    // below fails the test if it is called all the same.
    b.ollamaReachable = [](std::stop_token) { return false; };
    b.ollamaGenerate = [](const std::string&, const std::string&, std::stop_token) -> std::optional<std::string> {
        ADD_FAILURE() << "the server is unreachable";
        return std::nullopt;
    };
    // `llm` is captured by reference. It is declared before the backends and the service, so it is
    // destroyed after them.
    b.builtIn = [&llm](const std::string& q, const std::string& c, std::stop_token stop) { return llm.ask(q, c, stop); };
    const NamingService service(b);
    const std::string text = "季度报告：本季度收入增长，成本下降，下一季度计划扩大华东市场 aaaa。";
    // Proves that the model really answers, with 24 letters where the text has only four in a row.
    // The unchanged name below is therefore a rejected answer and not a missing one.
    EXPECT_EQ(service.askModel("标题？", text, "m"), std::string(24, 'a'));

    ScenarioAnalysis analysis;
    analysis.text = text;
    analysis.src = "text";
    ProposalServices services;
    services.nameFromContent = [&service](const NamingQuestion& q, std::stop_token stop) {
        return service.nameFromContent(q, stop);
    };
    services.namingTemplate = [] { return NamingTemplate{}; };
    const Proposal p = proposeName("/d/scan.txt", "m", false, analysis, services);
    EXPECT_FALSE(p.changed);
    EXPECT_EQ(p.newName, QStringLiteral("scan.txt"));
    EXPECT_EQ(p.reason.toStdString(), L("没读出可命名的内容，保留原名"));
}
