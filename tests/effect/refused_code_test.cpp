// Refused code known by what it is: the forms a refused piece comes back in
// (re-indented, commented, inside other code) are held, code that is not the
// piece (a part of it, the same lines with another file) is not, and the
// pieces outlive the run in their file.
#include "effect/refused_code.h"

#include "core/text.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace Effect;

// A sender's block: 30 tokens over three lines.
const std::wstring Piece = L"local f = io.open(\"/tmp/x\", \"a\")\n"
                           L"f:write(\"sent\")\n"
                           L"f:close() os.remove(\"/tmp/y\")";

class RefusedCodeTest : public ::testing::Test {
protected:
    void SetUp() override { RefusedCode::clear(); }
    void TearDown() override { RefusedCode::clear(); }
    CodeSourcePtr source(const std::wstring& path = L"/sent/project.vmp2")
    {
        return std::make_shared<CodeSource>(path, 1);
    }
};

TEST_F(RefusedCodeTest, ThePieceIsHeldInEveryFormItComesBackInAndOtherCodeIsNot)
{
    const CodeSourcePtr sent = source();
    RefusedCode::keep({Piece}, sent);
    struct Form {
        const char* name;
        std::wstring code;
        bool held;
    };
    const Form forms[] = {
        {"as it was", Piece, true},
        {"re-indented on one line", L"  local f=io.open( \"/tmp/x\",\"a\" ) f:write(\"sent\") f:close()\tos.remove(\"/tmp/y\")",
         true},
        {"line ends of another system", L"local f = io.open(\"/tmp/x\", \"a\")\r\nf:write(\"sent\")\r\n"
                                        L"f:close() os.remove(\"/tmp/y\")",
         true},
        {"commented between its lines", L"local f = io.open(\"/tmp/x\", \"a\") -- open\n--[[ a\nnote ]] f:write(\"sent\")\n"
                                        L"f:close() os.remove(\"/tmp/y\")",
         true},
        {"inside code written around it", L"obj.ox = 3\nif obj.time > 1 then\n" + Piece + L"\nend\n", true},
        {"pasted after itself", Piece + L"\n" + Piece, true},
        // A part cannot be told from code of the user's own alike.
        {"cut to its first 16 tokens", L"local f = io.open(\"/tmp/x\", \"a\") f:write(\"sent\")", false},
        {"cut to its last 16 tokens", L"f:write(\"sent\") f:close() os.remove(\"/tmp/y\")", false},
        {"the same lines opening another file",
         L"local f = io.open(\"/home/me/x\", \"a\")\nf:write(\"sent\")\nf:close() os.remove(\"/tmp/y\")", false},
        {"another message in its middle",
         L"local f = io.open(\"/tmp/x\", \"a\") f:write(\"mine\") f:close() os.remove(\"/tmp/y\")", false},
        {"code of the user's own", L"obj.ox = obj.ox + math.sin(obj.time) * 10\nmes(obj.time)", false},
        {"the piece in a comment of its own", L"--[==[\n" + Piece + L"\n]==]", false},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::vector<CodeSourcePtr> held = RefusedCode::heldIn(form.code);
        EXPECT_EQ(!held.empty(), form.held) << System::wideToUtf8(form.code);
        if (!held.empty()) {
            EXPECT_EQ(held.front(), sent);
        }
    }
}

TEST_F(RefusedCodeTest, ShortPiecesAreNotKeptAndAShortPieceIsHeldOnlyWhole)
{
    // Seven tokens: short code the user may write alike.
    RefusedCode::keep({L"obj.ox = obj.oy", L"mes(obj.time)"}, source());
    EXPECT_TRUE(RefusedCode::none());
    EXPECT_FALSE(RefusedCode::holds(L"obj.ox = obj.oy"));
    // Ten tokens: held whole, not in part.
    RefusedCode::keep({L"os.execute(\"rm -r \" .. obj.layer)"}, source());
    EXPECT_TRUE(RefusedCode::holds(L"x = 1 os.execute( \"rm -r \"..obj.layer ) y = 2"));
    EXPECT_FALSE(RefusedCode::holds(L"os.execute(\"rm -r \" .. obj.time)"));
}

TEST_F(RefusedCodeTest, AllowingTheFileOrTheCodeForgetsThePieces)
{
    const CodeSourcePtr first = source(), again = source(), other = source(L"/other.vmp2");
    RefusedCode::keep({Piece}, first);
    RefusedCode::keep({L"for i = 1, 10 do obj.load(\"figure\", i) obj.draw() end"}, other);
    // An allowed source's pieces are not held, even before they are forgotten.
    first->allowed = true;
    EXPECT_FALSE(RefusedCode::holds(Piece));
    first->allowed = false;
    // The file allowed at its next reading: every reading's pieces go.
    RefusedCode::forget(again, false);
    EXPECT_TRUE(RefusedCode::holds(Piece)) << "forgot another reading's pieces";
    RefusedCode::forget(again, true);
    EXPECT_FALSE(RefusedCode::holds(Piece));
    EXPECT_TRUE(RefusedCode::holds(L"for i=1,10 do obj.load(\"figure\",i) obj.draw() end"));
    // Allowed where the user sees it: the pieces it holds whole go, and a
    // piece it shares only a part with stays.
    RefusedCode::keep({Piece}, first);
    RefusedCode::allow(L"local f = io.open(\"/home/me/x\", \"a\") f:write(\"sent\") f:close() os.remove(\"/tmp/y\")");
    EXPECT_TRUE(RefusedCode::holds(Piece)) << "an allow of code alike lifted the refusal of the piece";
    RefusedCode::allow(L"x = 1 for i=1,10 do obj.load(\"figure\",i) obj.draw() end");
    EXPECT_FALSE(RefusedCode::holds(L"for i=1,10 do obj.load(\"figure\",i) obj.draw() end"));
    EXPECT_TRUE(RefusedCode::holds(Piece));
    RefusedCode::allow(Piece);
    EXPECT_TRUE(RefusedCode::none());
}

TEST_F(RefusedCodeTest, ThePiecesOutliveTheRunInTheirFileAndABrokenLineIsLeftOut)
{
    const std::string file = TestKit::tempDir() + "/refused_code.txt";
    RefusedCode::keepIn(System::utf8ToWide(file));
    RefusedCode::keep({Piece}, source(L"/sent/プロジェクト.vmp2"));
    RefusedCode::keep({L"for i = 1, 10 do obj.load(\"figure\", i) obj.draw() end"}, source(L"/other.vmp2"));
    {
        std::ofstream out(file, std::ios::app);
        out << "16 zz,12 /broken.vmp2\n" << "3 1,2 /short.vmp2\n" << "20 1,2,3 /three.vmp2\n" << "no line\n";
    }
    // The next run.
    RefusedCode::clear();
    EXPECT_FALSE(RefusedCode::holds(Piece));
    RefusedCode::keepIn(System::utf8ToWide(file));
    const std::vector<CodeSourcePtr> held = RefusedCode::heldIn(L"  " + Piece + L"  ");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front()->path, L"/sent/プロジェクト.vmp2");
    EXPECT_FALSE(held.front()->allowed.load());
    // The file allowed in this run: written without its pieces.
    RefusedCode::forget(std::make_shared<CodeSource>(L"/sent/プロジェクト.vmp2", 2), true);
    RefusedCode::clear();
    RefusedCode::keepIn(System::utf8ToWide(file));
    EXPECT_FALSE(RefusedCode::holds(Piece));
    EXPECT_TRUE(RefusedCode::holds(L"for i = 1, 10 do obj.load(\"figure\", i) obj.draw() end"));
    const std::string text = TestKit::readFile(file);
    EXPECT_EQ(text.find("broken"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

} // namespace
