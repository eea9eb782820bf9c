// The shape rasteriser against pixels recorded from the reference drawing engine, plus the
// properties every shape must have, also on sizes the recording does not cover.

#include "graphics/Rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::TShapeRuns;
using platform::TSpan;

// This must stay above the code that uses it: objects at namespace scope in one file are
// initialised in the order they are defined.
const std::string kOracleDir = std::string(TEST_DATA_DIR) + "/reference-shapes";

using TRange = std::pair<int, int>;  // inclusive

// Equality compares the lists run by run, so the division into runs and their order count too: 3-4
// 5-6 is not equal to 3-6, although the pixels are the same.
struct TRow {
    std::vector<TRange> outline;
    std::vector<TRange> fill;
    friend bool operator==(const TRow&, const TRow&) = default;
};

using TRows = std::map<int, TRow>;

struct TCall {
    std::string name;
    std::vector<int> args;
};

struct TOracleCase {
    std::string id;
    std::string call;
    // Only touched rows have an entry. A shape that draws nothing has an empty map.
    TRows rows;
};

// "RoundRect(10, 10, 70, 70, 20, 20)" -> {"RoundRect", {10, 10, 70, 70, 20, 20}}.
TCall ParseCall(const std::string& text) {
    TCall call;
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    // Text without a proper pair of parentheses gives an empty name, which Rasterize then turns
    // down.
    if (open == std::string::npos || close == std::string::npos || close < open) return call;
    call.name = text.substr(0, open);
    std::string inner = text.substr(open + 1, close - open - 1);
    std::replace(inner.begin(), inner.end(), ',', ' ');
    std::istringstream in(inner);
    // Reading stops at the first thing that is not a number. The list is then too short, and the
    // argument count checked in Rasterize catches it.
    for (int v = 0; in >> v;) call.args.push_back(v);
    return call;
}

// Returns false and leaves out untouched unless both the name and the number of arguments fit, so
// a misread call fails its test instead of drawing something else.
bool Rasterize(const TCall& call, TShapeRuns& out) {
    const std::vector<int>& a = call.args;
    if (call.name == "Ellipse" && a.size() == 4) {
        out = platform::RasterizeEllipse(a[0], a[1], a[2], a[3]);
        return true;
    }
    if (call.name == "RoundRect" && a.size() == 6) {
        out = platform::RasterizeRoundRect(a[0], a[1], a[2], a[3], a[4], a[5]);
        return true;
    }
    return false;
}

std::vector<TRange> ParseRanges(const std::string& text) {
    std::vector<TRange> ranges;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        // The first dash is the separator, so the recorded coordinates must not be negative. A
        // token with no dash gives a range of one pixel, because npos + 1 wraps to 0 and both
        // halves are the whole token.
        const std::size_t dash = token.find('-');
        ranges.emplace_back(std::stoi(token.substr(0, dash)), std::stoi(token.substr(dash + 1)));
    }
    return ranges;
}

// The data files have CRLF line ends.
bool GetLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // Left in place, the carriage return would become part of the last field, and a blank line
    // would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// spans.txt: "case ID CALL", then "y=N outline: a-b ... | fill: a-b ..." per touched row.
std::vector<TOracleCase> LoadOracleFrom(const std::string& path) {
    std::vector<TOracleCase> cases;
    // A file that cannot be opened gives no cases and no error here. SpansAgreeWithCaseList
    // notices it by the number of cases.
    std::ifstream in(path);
    std::string line;
    while (GetLine(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            // The id ends at the first space after "case ". The call itself contains spaces, so it
            // takes the rest of the line.
            const std::size_t space = line.find(' ', 5);
            cases.push_back({line.substr(5, space - 5), line.substr(space + 1), {}});
        } else if (line.rfind("y=", 0) == 0 && !cases.empty()) {
            // For "y=12 outline: 3-5 | fill: 6-9" outlinePos is 4, so the row number is the two
            // characters from position 2. The 9 and 7 below are the lengths of the two markers;
            // either list may be empty.
            const std::size_t outlinePos = line.find(" outline:");
            const std::size_t fillPos = line.find("| fill:");
            const int y = std::stoi(line.substr(2, outlinePos - 2));
            TRow row;
            row.outline = ParseRanges(line.substr(outlinePos + 9, fillPos - outlinePos - 9));
            row.fill = ParseRanges(line.substr(fillPos + 7));
            cases.back().rows[y] = row;
        }
    }
    return cases;
}

const std::vector<TOracleCase>& Oracle() {
    // Loaded on first use and kept until the program ends, so the parameterised cases, the data
    // check and the invariants test share one list and the references to it stay valid.
    static const std::vector<TOracleCase> cases = LoadOracleFrom(kOracleDir + "/spans.txt");
    return cases;
}

TRows ToRows(const TShapeRuns& runs) {
    TRows rows;
    // Indexing creates the row on its first run. Runs keep the order in which the rasteriser
    // delivers them, and the comparison with the recorded rows depends on that order.
    for (const TSpan& s : runs.outline) rows[s.y].outline.emplace_back(s.x0, s.x1);
    for (const TSpan& s : runs.fill) rows[s.y].fill.emplace_back(s.x0, s.x1);
    return rows;
}

std::string Format(const TRow* row) {
    if (!row) return "(nothing)";
    std::ostringstream s;
    s << "outline:";
    for (const auto& [a, b] : row->outline) s << ' ' << a << '-' << b;
    s << " | fill:";
    for (const auto& [a, b] : row->fill) s << ' ' << a << '-' << b;
    return s.str();
}

// 0 = untouched, 1 = pen, 2 = brush, per x of one row.
std::map<int, int> Paint(const TRow* row) {
    std::map<int, int> px;
    if (!row) return px;
    // The brush is painted second, so a pixel that both lists claim counts as brush.
    for (const auto& [a, b] : row->outline)
        for (int x = a; x <= b; ++x) px[x] = 1;
    for (const auto& [a, b] : row->fill)
        for (int x = a; x <= b; ++x) px[x] = 2;
    return px;
}

int DifferingPixels(const TRow* expected, const TRow* actual) {
    const std::map<int, int> e = Paint(expected);
    const std::map<int, int> a = Paint(actual);
    std::map<int, int> all = e;
    // Only the keys of this union matter: they make the loop visit each x that either side
    // touches. With pen 3-5 expected and pen 3-4, brush 5-6 drawn, x = 5 differs in kind and x = 6
    // is untouched on one side, so the result is 2.
    all.insert(a.begin(), a.end());
    int n = 0;
    for (const auto& [x, unused] : all) {
        const auto ei = e.find(x);
        const auto ai = a.find(x);
        if ((ei == e.end() ? 0 : ei->second) != (ai == a.end() ? 0 : ai->second)) ++n;
    }
    return n;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TOracleCase& c, std::ostream* os) { *os << c.id << " " << c.call; }

class RasterizerOracle : public ::testing::TestWithParam<TOracleCase> {};

TEST_P(RasterizerOracle, MatchesRecordedPixels) {
    const TOracleCase& c = GetParam();
    TShapeRuns runs;
    ASSERT_TRUE(Rasterize(ParseCall(c.call), runs)) << c.id << ": cannot run " << c.call;
    const TRows actual = ToRows(runs);

    // Rows from both sides are gathered, so a row that only one of them has is compared too. The
    // sort has to come first, since std::unique removes only neighbouring duplicates.
    std::vector<int> ys;
    for (const auto& [y, unused] : c.rows) ys.push_back(y);
    for (const auto& [y, unused] : actual) ys.push_back(y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::ostringstream report;
    int rowsWrong = 0;
    int pixelsWrong = 0;
    for (int y : ys) {
        const auto e = c.rows.find(y);
        const auto a = actual.find(y);
        const TRow* expected = e == c.rows.end() ? nullptr : &e->second;
        const TRow* got = a == actual.end() ? nullptr : &a->second;
        // A row that is missing on one side is a null pointer and always counts as wrong.
        if (expected && got && *expected == *got) continue;
        ++rowsWrong;
        pixelsWrong += DifferingPixels(expected, got);
        // Only the first 20 wrong rows are written out, to keep the message readable; the two
        // counters cover them all.
        if (rowsWrong <= 20)
            report << "  y=" << y << "\n    expected " << Format(expected) << "\n    actual   " << Format(got)
                   << "\n";
    }
    EXPECT_EQ(rowsWrong, 0) << c.id << " " << c.call << ": " << rowsWrong << " rows and " << pixelsWrong
                            << " pixels differ\n"
                            << report.str();
}

// The id becomes part of the test name, so ids must be unique and made of characters that
// GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Recorded, RasterizerOracle, ::testing::ValuesIn(Oracle()),
                         [](const ::testing::TestParamInfo<TOracleCase>& param) { return param.param.id; });

// The comparison above trusts the spans parser; cases.txt lists the same calls with each
// shape's bounding box, independently of the rows, so a parser that drops rows or misreads
// ranges shows up here.
TEST(RasterizerOracleData, SpansAgreeWithCaseList) {
    std::ifstream in(kOracleDir + "/cases.txt");
    ASSERT_TRUE(in) << kOracleDir;
    std::vector<std::string> lines;
    for (std::string line; GetLine(in, line);)
        if (!line.empty()) lines.push_back(line);

    const std::vector<TOracleCase>& cases = Oracle();
    // The fixed number catches a data file that is missing or cut short, where the parameterised
    // test would just run fewer cases. Cases added to the recording need this number changed. Both
    // checks must stop the test, as the loop indexes the two lists together.
    ASSERT_EQ(cases.size(), 49u);
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string id, call, box;
        std::getline(fields, id, '\t');
        std::getline(fields, call, '\t');
        // The last field is read to the end of the line because the box text contains spaces.
        std::getline(fields, box);
        EXPECT_EQ(id, cases[i].id);
        EXPECT_EQ(call, cases[i].call);

        std::string actualBox = "empty";
        if (!cases[i].rows.empty()) {
            // Both limits start far beyond the recorded coordinates, on the wrong side, so the
            // first range sets them both.
            int x0 = 1 << 30, x1 = -(1 << 30);
            for (const auto& [y, row] : cases[i].rows)
                for (const auto* list : {&row.outline, &row.fill})
                    for (const auto& [a, b] : *list) {
                        x0 = std::min(x0, a);
                        x1 = std::max(x1, b);
                    }
            // The map is ordered by y, so its first and last keys are the top and bottom rows.
            const int y0 = cases[i].rows.begin()->first;
            const int y1 = cases[i].rows.rbegin()->first;
            std::ostringstream s;
            // Ranges include both ends, hence the + 1: x=10-69 is 60 pixels wide.
            s << "bbox x=" << x0 << '-' << x1 << " y=" << y0 << '-' << y1 << " (" << x1 - x0 + 1 << 'x'
              << y1 - y0 + 1 << ')';
            actualBox = s.str();
        }
        EXPECT_EQ(box, actualBox) << id;
    }
}

// Every shape, recorded or not: runs sorted and disjoint, pen and brush never on the same
// pixel, nothing outside the half-open rectangle, each row one unbroken run (the shapes are
// convex), mirror symmetry on both axes, and, when anything is drawn, every row of the
// rectangle drawn and its four sides touched.
TEST(Rasterizer, ShapeInvariants) {
    std::vector<TCall> calls;
    for (const TOracleCase& c : Oracle()) calls.push_back(ParseCall(c.call));
    // Two shapes in 25 by 25 sizes make 1250 calls. Width or height 0 is included, and h / 3 gives
    // corners of height 0 for h below 3. The origins are off zero, and one is negative, so a shape
    // that is right only at (0, 0) fails.
    for (int w = 0; w <= 24; ++w)
        for (int h = 0; h <= 24; ++h) {
            calls.push_back({"Ellipse", {5, 7, 5 + w, 7 + h}});
            calls.push_back({"RoundRect", {-3, 2, -3 + w, 2 + h, w / 2, h / 3}});
        }
    // Very flat and very tall ellipses, where the curve's flat part ends on the centre row.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {200, 3}, {3, 200}, {301, 4}, {4, 301}, {1000, 7}, {64, 2}, {2, 64}, {640, 12}})
        calls.push_back({"Ellipse", {0, 0, w, h}});
    calls.push_back({"RoundRect", {0, 0, 300, 5, 300, 5}});
    // A negative corner width must keep the same properties.
    calls.push_back({"RoundRect", {0, 0, 180, 181, -5, 20}});
    // Large enough that the curve test's intermediate products no longer fit in 64 bits.
    calls.push_back({"Ellipse", {-50000, -40000, 50001, 60000}});

    int drawn = 0;
    for (const TCall& call : calls) {
        std::ostringstream label;
        label << call.name << '(';
        for (std::size_t i = 0; i < call.args.size(); ++i) label << (i ? ", " : "") << call.args[i];
        label << ')';
        // An ASSERT ends the whole test at the first broken shape, so the trace has to name the
        // call it belongs to.
        SCOPED_TRACE(label.str());

        TShapeRuns runs;
        ASSERT_TRUE(Rasterize(call, runs));
        const std::vector<int>& a = call.args;
        // The two corners may be given in either order, so the rectangle is put in order first.
        const long long left = std::min(a[0], a[2]), right = std::max(a[0], a[2]);
        const long long top = std::min(a[1], a[3]), bottom = std::max(a[1], a[3]);

        for (const auto* list : {&runs.outline, &runs.fill}) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                const TSpan& s = (*list)[i];
                ASSERT_LE(s.x0, s.x1);
                // x1 is the last pixel drawn, while right and bottom lie just outside the
                // rectangle, hence the strict comparisons.
                ASSERT_TRUE(s.x0 >= left && s.x1 < right && s.y >= top && s.y < bottom)
                    << "run y=" << s.y << " " << s.x0 << "-" << s.x1 << " outside the rectangle";
                if (i > 0) {
                    const TSpan& p = (*list)[i - 1];
                    ASSERT_TRUE(p.y < s.y || (p.y == s.y && p.x1 < s.x0))
                        << "runs out of order or overlapping at y=" << s.y;
                }
            }
        }
        // Drawing nothing is allowed here; the count after the loop keeps that from hiding a
        // rasteriser that never draws.
        if (runs.outline.empty() && runs.fill.empty()) continue;
        ++drawn;

        // Per row: all its runs, pen and brush together, to be sorted by x.
        std::map<long long, std::vector<TSpan>> rows;
        for (const TSpan& s : runs.outline) rows[s.y].push_back(s);
        for (const TSpan& s : runs.fill) rows[s.y].push_back(s);
        // Each y was already found to lie inside the rectangle, so having as many distinct rows as
        // its height means that none is missing.
        ASSERT_EQ(static_cast<long long>(rows.size()), bottom - top) << "some rows are missing";
        long long minX = right, maxX = left - 1;
        for (auto& [y, spans] : rows) {
            // Pen and brush runs were added one list after the other. With pen 0-1 and 8-9 and
            // brush 2-7, only the sorted order lets each run start right after the one before; a
            // gap and an overlap both break the equality below.
            std::sort(spans.begin(), spans.end(), [](const TSpan& p, const TSpan& q) { return p.x0 < q.x0; });
            for (std::size_t i = 1; i < spans.size(); ++i)
                ASSERT_EQ(spans[i].x0, spans[i - 1].x1 + 1)
                    << "row " << y << " is broken or pen and brush overlap";
            const long long x0 = spans.front().x0, x1 = spans.back().x1;
            ASSERT_EQ(x0 - left, right - 1 - x1) << "row " << y << " is not mirrored left to right";
            // With top 7 and bottom 17, row 7 pairs with 7 + 17 - 1 - 7 = 16.
            const auto mirror = rows.find(top + bottom - 1 - y);
            ASSERT_NE(mirror, rows.end());
            // The partner row may not have been sorted yet, so its leftmost run is searched for.
            // Comparing left ends is enough, because the check for left and right symmetry fixes
            // the right end of each row.
            const auto mirrorFirst =
                std::min_element(mirror->second.begin(), mirror->second.end(),
                                 [](const TSpan& p, const TSpan& q) { return p.x0 < q.x0; });
            ASSERT_EQ(mirrorFirst->x0, x0) << "row " << y << " is not mirrored top to bottom";
            minX = std::min(minX, x0);
            maxX = std::max(maxX, x1);
        }
        EXPECT_EQ(minX, left);
        EXPECT_EQ(maxX, right - 1);
    }
    // Guard against the loop above passing only because nothing was drawn.
    EXPECT_GT(drawn, 900);
}

}  // namespace
