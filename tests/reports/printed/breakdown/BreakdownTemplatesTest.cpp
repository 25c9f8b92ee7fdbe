// The template language of the subtest breakdown: template text in, drawn
// texts and positions out, on a canvas with fixed advances so positions can
// be worked out by hand.
#include "reports/printed/breakdown/BreakdownTemplates.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "platform/canvas/Page.h"
#include "platform/canvas/Picture.h"
#include "platform/canvas/ReportCanvas.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

// A 2-node tree (the exam and one sub-test) and a candidate with scores.
struct TemplateScene {
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).subTest("Algebra", 1, 5).build();
    // Borrowed pointers into the tree that root owns, parent before child. ExpandTemplateFields
    // takes a position counted from 1 into this list, so position 2 means Algebra, at index 1.
    std::vector<TExamInfo*> nodes;
    TCandidateInfo candidate;

    TemplateScene()
    {
        // ScoreIndex ties a node to its entry in the candidate's scores: Maths reads score(1) and
        // Algebra reads score(2). Change both sides together, and keep sizeScores ahead of the
        // lines that fill the scores.
        root->ScoreIndex = 1;
        root->WeightedHigh = 50;
        root->ExamDate = 39875; // 3 March 2009
        TExamInfo& algebra = root->Children[0];
        algebra.ScoreIndex = 2;
        nodes = {root.get(), &algebra};
        candidate.CandNo = "0042";
        candidate.CandName = "Ann{Tab}Lee";
        candidate.sizeScores(2);
        candidate.score(1) = {};
        // 7.25 and 36.5 are exact in binary, so the expected 7.3 and 37 pin how a tie is rounded:
        // upwards. Rounding half to even would give 7.2 and 36.
        candidate.score(1).Raw = 7.25f;
        candidate.score(1).Weighted = 36.5f;
        candidate.score(1).Maximum = 10;
        candidate.score(1).Grade = "Passed";
        candidate.score(2).Raw = 3;
        candidate.score(2).Maximum = 5;
    }
};

// Only text is checked here, nothing is drawn. A trailing 1 in a score's placeholder asks for one
// decimal; without it the number is rounded to a whole one, so 7.25 gives 7 or 7.3. An unknown
// name keeps its braces, and a style directive passes through with its keyword in lower case for
// the printer to read.
TEST(TemplateExpansion, PlaceholdersAreFilledInOrderWhateverTheirCase)
{
    TemplateScene s;
    struct Case {
        const char* text;
        int position;
        const char* expanded;
    };
    const Case cases[] = {
        {"{RawScore} {rawscore1} {MaxScore1}", 1, "7 7.3 10.0"},
        {"{WeightedScore}/{WeightedMax} {WeightedScore1}", 1, "37/50 36.5"},
        {"{ExamLevel}{ExamName}", 2, "    Algebra"},
        {"{ExamName} on {ExamDate}: {Grade}", 1, "Maths on 03/03/2009: Passed"},
        // The name is inserted before {Tab} is replaced: its tab is a tab.
        {"{CandidateNumber}{Tab}{CandidateName}", 1, "0042\tAnn\tLee"},
        {"A{NewLine}B", 1, "A\r\nB"},
        {"{STYLE Bold=1}{Unknown}", 1, "{style Bold=1}{Unknown}"},
        {"{RawScore}", 2, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandTemplateFields(c.text, s.candidate, s.nodes, c.position), c.expanded) << c.text;
    // The last argument replaces the decimal point; the cases above leave it out and get 7.3.
    EXPECT_EQ(ExpandTemplateFields("{RawScore1}", s.candidate, s.nodes, 1, ","), "7,3");
}

// What a template draws: every text run or cell text with its place.
struct Drawn {
    std::string text;
    // In inches from the top left corner of the page; y is the baseline of the text, not the top
    // of its letters.
    double x, y;
    bool bold;
    double size;
};

struct TemplateCanvas {
    // Members are built in the order they are declared: metrics, sink and status must stay ahead
    // of canvas, and canvas and pictures ahead of printer, because each is used to construct the
    // later one.
    canvas::FixedAdvanceMetrics metrics; // 0.5 of the size per character
    canvas::RecordingSink sink;
    canvas::NullCanvasStatus status;
    canvas::ReportCanvas canvas{metrics, sink, status};
    PictureCache pictures;
    TemplatePrinter printer{canvas, pictures};

    TemplateCanvas()
    {
        // On a page 8.2677 inches wide, half an inch at the left and right leaves 7.2677 inches to
        // print on, the width the logo test expects. Text starts at x 0.5, and the top margin of
        // 1.0 is the base of every expected line height.
        canvas.setMargins(0.5, 1.0, 0.5, 0.5);
        canvas::Font font;
        font.size = 12;
        canvas.start();
        canvas.setFont(font);
        canvas.home();
    }

    // Finishes the canvas before handing out its first page, so print everything first; each test
    // here asks for the page just once. at(0) throws if no page was recorded.
    const canvas::Page& page()
    {
        canvas.finish();
        return sink.pages.at(0);
    }

    // Flattens the page's items into plain values in drawing order. A free text run is taken as it
    // is, and a cell contributes the run inside it; other items, such as pictures, leave run null
    // and are skipped.
    std::vector<Drawn> drawn()
    {
        const canvas::Page& p = page();
        std::vector<Drawn> out;
        for (const auto& item : p.items) {
            const canvas::TextRun* run = std::get_if<canvas::TextRun>(&item);
            if (const auto* cell = std::get_if<canvas::CellItem>(&item))
                run = &cell->text;
            // Cells without text are dropped, so a tab stop that was passed over does not show up
            // in the expected lists.
            if (run && !run->text.empty())
                out.push_back({run->text, run->x, run->y, p.fontOf(*run).font.bold, p.fontOf(*run).font.size});
        }
        return out;
    }
};

TEST(TemplatePrinting, DirectivesAndTabsPlaceTheText)
{
    // At 12 points a character is 1/12 inch wide and a line 0.2 inch high;
    // the first baseline lies at 1.0 + 0.8 / 6.
    const double top = 1.0 + 0.8 * 12 / 72;
    struct Expect {
        // A case needs to name bold and size only when a directive changes them; otherwise the
        // canvas's starting font, 12 points and not bold, is expected.
        const char* text;
        double x, y;
        bool bold = false;
        double size = 12;
    };
    struct Case {
        const char* name;
        const char* text;
        std::vector<Expect> drawn;
    };
    // Worked positions: in "Tabs=1/2/2/10;1/0" the first stop runs from 2.0 to 3.0,
    // right-justified with a margin of 0.1, so four characters start at 3.0 - 0.1 - 4/12 = 2.567.
    // The second stop follows on at 3.0 and centres its text at 3.333. In "A\tB\t\tC" there are
    // two stops: B takes the first, the second stays empty, and C, which would need a third, is
    // not drawn. The cell with two texts starts at its left edge although its stop asks for right
    // justification.
    const std::vector<Case> cases = {
        {"plain lines", "One\r\nTwo", {{"One", 0.5, top}, {"Two", 0.5, top + 0.2}}},
        {"style in capitals after expansion", "{style Bold=1}Big{style Bold=0} small",
            {{"Big", 0.5, top, true}, {" small", 0.75, top}}},
        {"a negative X counts from the right edge", "{style X=-1}R", {{"R", 8.2677 - 1, top}}},
        {"a Y sets the baseline", "{style Y=3.5}Low", {{"Low", 0.5, 3.5}}},
        {"a size with a fraction is not read", "{style Size=12.5}Same", {{"Same", 0.5, top}}},
        {"a size", "{style Size=24}Big", {{"Big", 0.5, top, false, 24}}},
        {"the first item of a key counts", "{style Bold=1,bold=0}B", {{"B", 0.5, top, true}}},
        {"a quoted item keeps its comma", "{style \"Font=Liberation, Sans\",Bold=1}Q", {{"Q", 0.5, top, true}}},
        {"an unknown key is left alone", "{style Shadow=1}Text", {{"Text", 0.5, top}}},
        {"an unclosed directive ends the segment", "Before{style Bold=1 After", {{"Before", 0.5, top}}},
        {"a bad colour prints the conversion message",
            "{style Bold=1,Color=blurple}Next",
            // Bold comes after Color in the order keys apply: not reached.
            {{"('blurple' is not a valid integer value)", 0.5, top}, {"Next", 0.5 + 40.0 / 12, top}}},
        {"the default header's tabs: label and value in their stops",
            "{style Tabs=3;4}{NewLine}\tDate:\t03/03/2009",
            {{"Date:", 0.5, top + 0.2}, {"03/03/2009", 3.5, top + 0.2}}},
        {"a stop's Left, justification and margin place its text", "{style Tabs=1/2/2/10;1/0}\tNext\tLast",
            {{"Next", 3.0 - 0.1 - 4.0 / 12, top}, {"Last", 3.0 + (1 - 4.0 / 12) / 2, top}}},
        {"text before the first tab stands where the canvas is", "{style Tabs=2;1}{style X=3}A\tB\t\tC",
            {{"A", 3.0, top}, {"B", 0.5, top}}},
        {"a cell with two texts runs them on from its left", "{style Tabs=2/2;1}\tHello {style Bold=1}World",
            {{"Hello ", 0.5, top}, {"World", 1.0, top, true}}},
        {"unknown placeholders print as written", "{Unknown} {style", {{"{Unknown} ", 0.5, top}}},
    };
    for (const Case& c : cases) {
        // A fresh canvas and scene for each case, so that a font, position or tab stop set by one
        // directive cannot carry over into the next.
        TemplateCanvas t;
        TemplateScene scene;
        t.printer.printTemplateText(ExpandTemplateFields(c.text, scene.candidate, scene.nodes, 1));
        const auto drawn = t.drawn();
        // Must be an ASSERT: the loop below indexes c.drawn by the position in drawn, and would
        // run past its end if more texts were drawn than expected.
        ASSERT_EQ(drawn.size(), c.drawn.size()) << c.name;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].text, c.drawn[i].text) << c.name;
            // The page width of 8.2677 is rounded to four decimals in the expected values, so the
            // comparison cannot be exact.
            EXPECT_NEAR(drawn[i].x, c.drawn[i].x, 1e-3) << c.name << ": " << drawn[i].text;
            EXPECT_NEAR(drawn[i].y, c.drawn[i].y, 1e-3) << c.name << ": " << drawn[i].text;
            EXPECT_EQ(drawn[i].bold, c.drawn[i].bold) << c.name << ": " << drawn[i].text;
            EXPECT_EQ(drawn[i].size, c.drawn[i].size) << c.name << ": " << drawn[i].text;
        }
    }
}

// Names come from imported files: a directive inside one is printed as
// written, never obeyed, while a {Tab} in it still moves to the next stop.
TEST(TemplatePrinting, DirectivesInsideInsertedValuesAreShownNotObeyed)
{
    TemplateCanvas t;
    TemplateScene s;
    // If these were obeyed, the text would turn bold, move to 9 inches or grow to 30 points, and
    // would be split into several runs. STYLE also keeps its capitals here, while a directive
    // written in the template itself is turned to lower case during expansion.
    s.candidate.CandName = "{STYLE Bold=1,Y=9}Eve";
    s.root->ExamName = "Maths{style Size=30}";
    t.printer.printTemplateText(ExpandTemplateFields("{CandidateName} {ExamName}", s.candidate, s.nodes, 1));
    const auto drawn = t.drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "{STYLE Bold=1,Y=9}Eve Maths{style Size=30}");
    EXPECT_FALSE(drawn[0].bold);
    EXPECT_EQ(drawn[0].size, 12);
    EXPECT_NEAR(drawn[0].y, 1.0 + 0.8 * 12 / 72, 1e-9);
}

// A stop without a Left of its own begins where the one before it ends, and the first begins at
// the left margin: 0.5, then 0.5 + 4 = 4.5, 4.9 and 5.3. The justify codes are 0 for centre, 1 for
// left, 2 for right and 3 for block; a stop that gives none is left-justified.
TEST(TemplatePrinting, TheDefaultSubjectHeaderSetsFourStops)
{
    TemplateCanvas t;
    t.printer.parseStyleTags("{style Tabs=4;0.4/1;0.4/0;0.4/2}");
    ASSERT_EQ(t.canvas.tabCount(), 4);
    const double lefts[] = {0.5, 4.5, 4.9, 5.3};
    const canvas::Justify justify[] = {canvas::Justify::Left, canvas::Justify::Left, canvas::Justify::Center,
        canvas::Justify::Right};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.canvas.tab(i).position, lefts[i], 1e-9) << i;
        EXPECT_NEAR(t.canvas.tab(i).width, i == 0 ? 4.0 : 0.4, 1e-9) << i;
        EXPECT_EQ(t.canvas.tab(i).justify, justify[i]) << i;
    }
    // Width/Justify/Left/Margin; a stop without a number is skipped.
    t.printer.parseStyleTags("{style Tabs=1/2/2/10;x;;1/9/1/5;0.5/3/y}");
    // The second directive replaces the four earlier stops instead of adding to them. Margins are
    // given in hundredths of an inch, so 10 becomes 0.1. The unknown justify code 9 falls back to
    // left, and the last stop, with no usable Left, follows the one before it at 1.0 + 1 = 2.0.
    ASSERT_EQ(t.canvas.tabCount(), 3);
    EXPECT_NEAR(t.canvas.tab(0).position, 2.0, 1e-9);
    EXPECT_NEAR(t.canvas.tab(0).margin, 0.1, 1e-9);
    EXPECT_EQ(t.canvas.tab(0).justify, canvas::Justify::Right);
    EXPECT_NEAR(t.canvas.tab(1).position, 1.0, 1e-9);
    EXPECT_EQ(t.canvas.tab(1).justify, canvas::Justify::Left);
    EXPECT_NEAR(t.canvas.tab(1).margin, 0.05, 1e-9);
    EXPECT_NEAR(t.canvas.tab(2).position, 2.0, 1e-9);
    EXPECT_EQ(t.canvas.tab(2).justify, canvas::Justify::Block);
}

// Writes a PNG of one uniform colour, four bytes to a pixel, and returns its path. The stream is a
// temporary that closes at the end of its statement, so the file is complete when the caller loads
// it.
std::filesystem::path writePng(const std::filesystem::path& file, int width, int height)
{
    canvas::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = width * 4;
    picture.pixels.assign(std::size_t(picture.stride * height), 0x80);
    const auto bytes = picture.toPng();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

void expectBox(const canvas::Rect& box, double left, double top, double right, double bottom)
{
    EXPECT_NEAR(box.left, left, 1e-3);
    EXPECT_NEAR(box.top, top, 1e-3);
    EXPECT_NEAR(box.right, right, 1e-3);
    EXPECT_NEAR(box.bottom, bottom, 1e-3);
}

std::vector<canvas::Rect> pictureBoxes(const canvas::Page& page)
{
    std::vector<canvas::Rect> boxes;
    for (const auto& item : page.items)
        if (const auto* picture = std::get_if<canvas::PictureItem>(&item))
            boxes.push_back(picture->rect);
    return boxes;
}

TEST(TemplatePictures, ImagesNeedAWholeBoxAndLoadOnce)
{
    TempRoot temp;
    const auto file = writePng(temp.path() / "crest.png", 40, 20);
    TemplateCanvas t;
    const std::string image = "Image=" + file.string();
    // The box is given by its corner and size, so Left 1 and Width 2 put the right edge at 3.
    t.printer.printTemplateText("{style Left=1,Top=1,Width=2,Height=1," + image + "}");
    t.printer.printTemplateText("{style Left=1.5,Top=1,Width=2,Height=1," + image + "}");   // Left stays 0
    // The same picture with the whole item in quotes, as a path containing a comma would need.
    t.printer.printTemplateText("{style Left=3,Top=4,Width=1,Height=1,\"Image=" + file.string() + "\"}");
    // A file that cannot be found prints a message in place of the picture and adds nothing to the
    // cache, which is why the size below stays at 1.
    t.printer.printTemplateText("{style Left=1,Top=1,Width=1,Height=1,Image=missing-crest.png}After");
    EXPECT_EQ(t.pictures.size(), 1u); // one picture, loaded once
    const auto& page = t.page();
    const auto boxes = pictureBoxes(page);
    ASSERT_EQ(boxes.size(), 2u);
    expectBox(boxes[0], 1, 1, 3, 2);
    expectBox(boxes[1], 3, 4, 4, 5);
    bool notFound = false;
    for (const auto& item : page.items)
        if (const auto* run = std::get_if<canvas::TextRun>(&item))
            notFound = notFound || run->text == "File not found: missing-crest.png";
    EXPECT_TRUE(notFound);
}

TEST(TemplatePictures, TheLogoTakesThePrintableWidthAtItsAspect)
{
    TempRoot temp;
    const auto logo = writePng(temp.path() / "logo.png", 300, 60);
    std::filesystem::create_directories(temp.path() / "bad");
    {
        // The inner scope closes the stream, so the damaged bytes are on disk before load reads
        // them.
        std::ofstream damaged(temp.path() / "bad" / "logo.png", std::ios::binary);
        damaged << "not a picture";
    }
    TemplateCanvas t;
    // The failing loads must come first. They leave the key unused, so the good file can still
    // take it; once a picture is cached, load returns true for that key whatever the path, as the
    // LOGO line shows.
    EXPECT_FALSE(t.pictures.load("logo", temp.path() / "bad" / "logo.png"));
    EXPECT_FALSE(t.pictures.load("logo", temp.path() / "none.png"));
    EXPECT_FALSE(t.pictures.load("logo", {}));
    EXPECT_TRUE(t.pictures.load("logo", logo));
    EXPECT_TRUE(t.pictures.load("LOGO", temp.path() / "none.png")); // cached already
    // Keys are matched without regard to case. With a width and height of 0 the picture fills the
    // printable width: 300 by 60 is an aspect of 5, so it is 7.2677 wide and 1.4535 high, placed
    // at the margins.
    t.pictures.draw(t.canvas, "Logo", 0, 0, 0, 0);
    // An unknown key draws nothing, so just one box is found below.
    t.pictures.draw(t.canvas, "nothing", 0, 0, 0, 0);
    const auto boxes = pictureBoxes(t.page());
    ASSERT_EQ(boxes.size(), 1u);
    expectBox(boxes[0], 0.5, 1.0, 0.5 + 7.2677, 1.0 + 7.2677 / 5);
}

} // namespace
} // namespace km::test
