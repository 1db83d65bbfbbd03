// The table formats users' matrices come in, lsmat and PHYLIP, read and
// written by the run's own steps: each format's cases at one thread and at
// several with tiny blocks, chunks and batches; every layout written from
// every layout read, against a writer of the test's own; and round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "itemselection.hpp"
#include "matrixfiles.hpp"
#include "packing.hpp"
#include "reference.hpp"
#include "support.hpp"
#include "toolrun.hpp"

namespace {

namespace fs = std::filesystem;

// The default count is far above the items of the tables here, so a run that leaves it alone keeps
// the whole table, and its output can be compared with the full text.
struct formatrun {
    tableformat from = tableformat::table;
    std::optional<subformat> to;  // the layout read when none
    int32_t count = 1 << 30;
    int32_t seed = 1;
};

// The sub-matrix a run writes, through the steps main takes, or its ERROR message.
std::string runformats(const std::string& text, const formatrun& run, const readsettings& reading,
                       std::size_t buffersize, const fs::path& folder) {
    putfile(folder / "t", text);
    // The folder is shared by several runs, so the output of the one before goes first; otherwise
    // a run that wrote nothing could pass on the old file's bytes.
    fs::remove(folder / "sub");
    matrixtable table;
    submatrixfile output;
    writtenmatrix written;
    // Each step records its failure in written, and the later steps are skipped once the kind is
    // set. An error number from opening the output does not skip the reading, so a bad table is
    // still reported as such.
    written.failure = openmatrix((folder / "t").string(), run.from, reading, false, table);
    if (written.failure.kind == readerror::none)
        written.errnum = opensubmatrix(output, resolvetarget((folder / "sub").string()), table);
    itemmatrix sub;
    if (written.failure.kind == readerror::none) written.failure = readmatrix(table, sub);
    if (written.failure.kind == readerror::none) {
        std::vector<int32_t> chosen = chooseitems(sub.n, run.count, run.seed);
        writesettings writing;
        writing.buffersize = buffersize;
        // value_or takes its argument by value, so layoutread is called even when run.to names a
        // layout; it must work for every table that was read.
        writing.layout = run.to.value_or(layoutread(table));
        writesubmatrix(table, output, chosen, writing, written);
    }
    // The output is ended and the table closed on the failure path too, before any message is
    // returned. Ending comes before the checks below because it is handed written and the error
    // number is looked at only afterwards.
    endsubmatrix(output, written);
    closematrix(table);
    // A failure of the input comes before one of the output, so when both are set the message is
    // about the table.
    if (written.failure.kind != readerror::none) return "ERROR: " + describe(written.failure, "t");
    if (written.heldtoomuch || written.errnum != 0) return "ERROR: output " + std::to_string(written.errnum);
    return slurpfile(folder / "sub");
}

// The same at one thread, and at several with tiny blocks and chunks and a
// row a batch: every one must give what one thread gives.
std::string runeverywhere(const std::string& text, const formatrun& run) {
    // One folder serves all the runs, which go one after another and overwrite the same two files.
    tempfolder folder;
    std::string one = runformats(text, run, readsettings{}, std::size_t{1} << 20, folder.path);
    for (const readsettings& settings : parallelsettings()) {
        SCOPED_TRACE(showsettings(settings));
        // A buffer size of 1 is less than any row needs, so each row is cut off into a buffer of
        // its own. The comparison does not stop at a mismatch, so every setting that differs shows
        // up under its trace. Only the one-thread text is returned, and the caller still has to
        // compare that with what it expects.
        EXPECT_EQ(runformats(text, run, settings, 1, folder.path), one);
    }
    return one;
}

// One input and the exact bytes expected from it. Failures are expected as the whole message
// including the ERROR prefix, so a changed wording or line number fails the case.
struct formatcase {
    const char* name;
    tableformat from;
    std::string text;
    std::string written;  // in the layout read, all items, or the message
};

std::vector<formatcase> formatcases() {
    return {
        {"lsmat with comments, blank lines and CR LF", tableformat::lsmat,
         "# made by hand\n\n\tA\tB\tC\r\n  \nA\t0\t0.50\t-1\r\nB\t0.50\t0\t2e3\r\n\r\nC\t-1\t2e3\t0\r\n",
         "\tA\tB\tC\nA\t0\t0.50\t-1\nB\t0.50\t0\t2e3\nC\t-1\t2e3\t0\n"},
        {"lsmat rows split at any white space, fields glued", tableformat::lsmat,
         "\tA\tB\tC\nA 0 0.5-1\nB\t0.5  0\n2\nC -1 2 0", "\tA\tB\tC\nA\t0\t0.5\t-1\nB\t0.5\t0\t2\nC\t-1\t2\t0\n"},
        {"lsmat of no items", tableformat::lsmat, "# none\n\t\r\n", "\t\n"},
        {"lsmat of one item", tableformat::lsmat, "\tA\nA\t0\n", "\tA\nA\t0\n"},
        {"lsmat row of another label", tableformat::lsmat, "\tA\tB\nA\t0\t1\nC\t1\t0\n",
         "ERROR: t: line 3: the row's label is 'C', the header's is 'B'"},
        {"lsmat long labels cut in the message", tableformat::lsmat,
         "\t" + std::string(50, 'a') + "\n" + std::string(45, 'b') + "\t0\n",
         "ERROR: t: line 2: the row's label is '" + std::string(40, 'b') + "', the header's is '" +
             std::string(40, 'a') + "'"},
        {"lsmat short row", tableformat::lsmat, "\tA\tB\nA\t0\t1\nB\t1\n",
         "ERROR: t: line 3: the table ends after 1 of 2 records"},
        {"lsmat label with white space", tableformat::lsmat, "\tA\tB C\nA\t0\t1\n",
         "ERROR: t: line 1: the label 'B C' holds white space"},
        {"lsmat header without its tab", tableformat::lsmat, "\n# c\nA\tB\n",
         "ERROR: t: line 3: the header does not start with a tab"},
        {"lsmat without a header", tableformat::lsmat, "# c\n", "ERROR: t: line 1: the header is missing"},
        {"lsmat with two tabs in a row", tableformat::lsmat, "\tA\t\tB\n",
         "ERROR: t: line 1: the header holds an empty label"},
        {"lsmat with a trailing tab", tableformat::lsmat, "\tA\t\n",
         "ERROR: t: line 1: the header holds an empty label"},
        {"lsmat value that is no number", tableformat::lsmat, "\tA\nA\tzero\n",
         "ERROR: t: line 2: expected a number, found 'zero'"},
        {"PHYLIP square with a wrapped row", tableformat::phylip, "3\nA 0 0.5\n -1\nB   0.5 0 2\nC -1 2 0\n",
         "3\nA          0 0.5 -1\nB          0.5 0 2\nC          -1 2 0\n"},
        {"PHYLIP lower-triangular", tableformat::phylip, "3\nA\nB 0.5\nC -1 2\n",
         "3\nA         \nB          0.5\nC          -1 2\n"},
        {"PHYLIP lower-triangular with CR LF", tableformat::phylip, "2 \r\nA \r\nB 0.5\r\n",
         "2\nA         \nB          0.5\n"},
        {"PHYLIP of one name alone: lower-triangular", tableformat::phylip, "1\nA\n", "1\nA         \n"},
        {"PHYLIP of one name and its value: square", tableformat::phylip, "1\nA 0\n", "1\nA          0\n"},
        {"PHYLIP of no items", tableformat::phylip, "0\n", "0\n"},
        {"PHYLIP names longer than ten bytes", tableformat::phylip, "2\nLongername12 0 1\nB 1 0\n",
         "2\nLongername12 0 1\nB          1 0\n"},
        {"PHYLIP count not alone", tableformat::phylip, "3 A\n", "ERROR: t: line 1: the count is not alone on its line"},
        {"PHYLIP lower-triangular short", tableformat::phylip, "3\nA\nB 0.5\nC -1\n",
         "ERROR: t: line 4: the table ends after 2 of 3 records"},
        {"PHYLIP count that is no number", tableformat::phylip, "three\n",
         "ERROR: t: line 1: expected the item count, found 'three'"},
    };
}

TEST(formats, each_format_reads_and_writes_its_cases_at_every_thread_count) {
    for (const formatcase& c : formatcases()) {
        SCOPED_TRACE(c.name);
        formatrun run;
        run.from = c.from;
        // formatrun names no output layout here, so each case is written in the layout it was read
        // in, with all its items.
        EXPECT_EQ(runeverywhere(c.text, run), c.written);
    }
}

// ---- every layout from every layout ------------------------------------------

// A matrix of n items whose value texts tell row and column apart, some of
// them spelled as %g would not spell them; symmetric with a zero diagonal
// when it is to be read as a lower triangle.
struct matrixmodel {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> values;
};

// The spelling depends on the cell, so a swapped row and column shows in the text: without
// symmetry, cell (1, 2) picks spelling (7 + 2) % 5 = 4 and reads 1e-2, while cell (2, 1) picks 15
// % 5 = 0 and reads 2.01. Cell (0, 1) reads 0.010, which %g would write as 0.01.
matrixmodel makemodel(int n, bool symmetric) {
    matrixmodel model;
    const char* spellings[] = {"%d.%02d", "%d.%02d0", "+%d.%02d", "-%d.%02d", "%de-%d"};
    for (int i = 0; i < n; ++i) {
        model.names.push_back("item" + std::to_string(i));
        model.values.emplace_back();
        for (int j = 0; j < n; ++j) {
            // For a symmetric model the larger index always comes first, so cells (1, 2) and (2,
            // 1) both become 2.01, with the same spelling as well as the same number.
            int a = symmetric ? std::max(i, j) : i, b = symmetric ? std::min(i, j) : j;
            char text[32];
            std::snprintf(text, sizeof text, spellings[(a * 7 + b) % 5], a, b % 100);
            // A lower triangle has no diagonal in its text, so the reader has to supply it; the
            // plain 0 is the text expected back when a square layout is written from it.
            model.values.back().push_back(symmetric && i == j ? "0" : text);
        }
    }
    return model;
}

// The project's own table layout: a count and header names, then per row an identifier, the item's
// name and the values. The identifiers start at 500 so that they cannot be taken for row numbers
// or names.
std::string tabletext(const matrixmodel& model) {
    std::size_t n = model.names.size();
    std::string text = std::to_string(n) + " name";
    for (const std::string& name : model.names) text += " c" + name;
    text += "\n";
    for (std::size_t i = 0; i < n; ++i) {
        text += std::to_string(500 + i) + " " + model.names[i];
        for (const std::string& value : model.values[i]) text += " " + value;
        text += "\n";
    }
    return text;
}

std::string lsmattext(const matrixmodel& model) {
    std::string text;
    for (const std::string& name : model.names) text += "\t" + name;
    text += "\n";
    for (std::size_t i = 0; i < model.names.size(); ++i) {
        text += model.names[i];
        for (const std::string& value : model.values[i]) text += "\t" + value;
        text += "\n";
    }
    return text;
}

// For the lower triangle row i has i values, so the first line after the count is a name alone.
std::string phyliptext(const matrixmodel& model, bool lower) {
    std::size_t n = model.names.size();
    std::string text = std::to_string(n) + "\n";
    for (std::size_t i = 0; i < n; ++i) {
        text += model.names[i];
        // The fifth value of every five starts a new, indented line: a row of 23 values breaks
        // before columns 4, 9, 14 and 19, which makes the reader join wrapped rows.
        for (std::size_t j = 0; j < (lower ? i : n); ++j) text += (j % 5 == 4 ? "\n  " : " ") + model.values[i][j];
        text += "\n";
    }
    return text;
}

// The sub-matrix of `chosen` as the test writes it: the identifiers as
// `identifiers` has them, the values as their text or as %g.
std::string expectedsub(const matrixmodel& model, const std::vector<std::string>& identifiers,
                        const std::vector<int32_t>& chosen, subformat layout) {
    // With nothing chosen the loops add nothing, and the result is just the first line: a tab for
    // lsmat, a 0 for the others.
    std::size_t m = chosen.size();
    std::string text;
    if (layout == subformat::lsmat) {
        text = "\t";
        for (std::size_t k = 0; k < m; ++k) text += (k > 0 ? "\t" : "") + identifiers[static_cast<std::size_t>(chosen[k])];
    } else {
        text = std::to_string(m);
    }
    text += "\n";
    for (std::size_t a = 0; a < m; ++a) {
        auto i = static_cast<std::size_t>(chosen[a]);
        std::string id = identifiers[i];
        bool phylip = layout == subformat::phylip || layout == subformat::phyliplower;
        // Padding only ever lengthens the identifier: 500 gets seven spaces, and one of ten bytes
        // or more is left whole. The separator before the first value is added on top of that.
        if (phylip && id.size() < 10) id.resize(10, ' ');
        text += id;
        // The triangle is taken over positions in the selection, not over the original rows: the
        // third chosen item gets two values, those of its own row at the first two chosen columns.
        std::size_t values = layout == subformat::phyliplower ? a : m;
        for (std::size_t b = 0; b < values; ++b) {
            const std::string& value = model.values[i][static_cast<std::size_t>(chosen[b])];
            // The table layout rewrites each value as a number, so 0.010 becomes 0.01 and a
            // leading plus is lost. The other layouts must carry the text byte for byte.
            if (layout == subformat::table) {
                char number[32];
                std::snprintf(number, sizeof number, "%g", std::strtod(value.c_str(), nullptr));
                text += "\t" + std::string(number);
            } else {
                text += (phylip ? " " : "\t") + value;
            }
        }
        text += "\n";
    }
    return text;
}

struct inputlayout {
    const char* name;
    tableformat from;
    bool lower;
};

TEST(formats, every_layout_is_written_from_every_layout_read) {
    const int n = 23;
    const std::vector<inputlayout> inputs{{"table", tableformat::table, false},
                                          {"lsmat", tableformat::lsmat, false},
                                          {"PHYLIP square", tableformat::phylip, false},
                                          {"PHYLIP lower-triangular", tableformat::phylip, true}};
    for (const inputlayout& input : inputs) {
        // The lower triangle needs the symmetric model, since its text leaves out the upper half
        // and the expected values there have to be the mirrored ones.
        matrixmodel model = makemodel(n, input.lower);
        std::string text = input.from == tableformat::table ? tabletext(model)
                           : input.from == tableformat::lsmat ? lsmattext(model)
                                                              : phyliptext(model, input.lower);
        std::vector<std::string> identifiers = model.names;
        // For the table layout the output names items by the identifier column, so the expected
        // names become 500, 501 and so on instead of item0, item1.
        if (input.from == tableformat::table)
            for (int i = 0; i < n; ++i) identifiers[static_cast<std::size_t>(i)] = std::to_string(500 + i);
        for (subformat layout : {subformat::table, subformat::lsmat, subformat::phylip, subformat::phyliplower}) {
            // The counts cover an empty selection, a single item, a part of the rows and all 23 of
            // them.
            for (int32_t count : {0, 1, 9, n}) {
                SCOPED_TRACE(testing::Message() << input.name << " to layout " << static_cast<int>(layout) << ", "
                                                << count << " items");
                formatrun run;
                run.from = input.from;
                run.to = layout;
                run.count = count;
                run.seed = 3;
                // The expectation calls chooseitems itself with the same seed as the run, 3, so
                // this test pins down the layouts and not which items a seed picks.
                EXPECT_EQ(runeverywhere(text, run), expectedsub(model, identifiers, chooseitems(n, count, 3), layout));
            }
        }
    }
}

// ---- round trips ----------------------------------------------------------------

TEST(formats, round_trips_keep_what_each_format_holds) {
    tempfolder folder;
    // Symmetric with a zero diagonal, because the way through phyliplower drops the upper half and
    // the diagonal and can only give the matrix back if both follow from what is left.
    matrixmodel model = makemodel(17, true);
    auto pass = [&](const std::string& text, tableformat from, subformat to) {
        formatrun run;
        run.from = from;
        run.to = to;
        return runformats(text, run, readsettings{}, std::size_t{1} << 20, folder.path);
    };
    // table -> lsmat -> table gives table -> table, for values %g writes.
    std::string table = tabletext(model);
    // Comparison is with a table written directly and not with the input, whose header, names and
    // number spellings the table output does not keep.
    std::string direct = pass(table, tableformat::table, subformat::table);
    EXPECT_EQ(pass(pass(table, tableformat::table, subformat::lsmat), tableformat::lsmat, subformat::table), direct);
    // lsmat -> phylip -> lsmat keeps every byte of the values; so does the lower triangle's way back.
    std::string lsmat = lsmattext(model);
    // Names of fewer than ten bytes are padded on the way out, so equality also shows that the
    // padding is not read back as part of the name.
    EXPECT_EQ(pass(pass(lsmat, tableformat::lsmat, subformat::phylip), tableformat::phylip, subformat::lsmat), lsmat);
    EXPECT_EQ(pass(pass(lsmat, tableformat::lsmat, subformat::phyliplower), tableformat::phylip, subformat::lsmat),
              lsmat);
}

// ---- compressed ------------------------------------------------------------------

// A compressed lsmat or PHYLIP table reads as its plain text does, and an
// lsmat output whose header comes after its rows (from a table, where the
// identifiers are known only as the rows are read) is still one file from
// its first byte: its pieces decompress to the plain output, alike at every -j.
TEST(formats, compressed_tables_and_outputs_in_every_format) {
    tempfolder folder;
    const fs::path& dir = folder.path;
    const int n = 40;
    // Two models again: the square one would not survive being written as a lower triangle, since
    // its halves differ.
    matrixmodel square = makemodel(n, false), lower = makemodel(n, true);
    struct compressedcase {
        const char* name;
        const char* from;
        std::string text;
    };
    for (const compressedcase& c : std::vector<compressedcase>{
             {"lsmat", "--from=lsmat", lsmattext(square)},
             {"PHYLIP square", "--from=phylip", phyliptext(square, false)},
             {"PHYLIP lower-triangular", "--from=phylip", phyliptext(lower, true)},
             {"table", "--from=table", tabletext(square)},
         }) {
        SCOPED_TRACE(c.name);
        putfile(dir / "t", c.text);
        putfile(dir / "t.gz", gzipbytes(c.text));
        putfile(dir / "t.xz", xzbytes(c.text));
        for (const char* to : {"--to=lsmat", "--to=phylip", "--to=table"}) {
            SCOPED_TRACE(to);
            std::vector<std::string> common{c.from, to, "-n", "25", "-s", "4"};
            // Runs the tool itself and gives back the output file's bytes. The status is checked
            // with EXPECT because gtest's ASSERT macros return without a value, which a lambda
            // returning a string cannot do.
            auto run = [&](const std::string& in, const std::string& out, const char* jobs) {
                std::vector<std::string> args{"-i", in, "-o", out, "-j", jobs};
                args.insert(args.end(), common.begin(), common.end());
                toolrun result = runtool(args, dir, {});
                EXPECT_EQ(result.status, 0) << result.out;
                return slurpfile(dir / out);
            };
            std::string plain = run("t", "plain", "1");
            // Without this stop, runs that all left an empty file would agree with each other and
            // pass.
            ASSERT_FALSE(plain.empty());
            // The compressed inputs are read with three jobs and the plain one with one, so a
            // match covers both the decompression and the threading.
            for (const char* input : {"t.gz", "t.xz"}) EXPECT_EQ(run(input, "sub", "3"), plain) << input;
            // No compression option is given: the .gz ending of the output's name is what asks for
            // it.
            std::string packed = run("t", "sub.gz", "1");
            EXPECT_EQ(isalinflated(packed), plain);
            // The compressed bytes themselves must match, not only what they inflate to, so where
            // the output is cut into pieces may not depend on the number of jobs.
            EXPECT_EQ(run("t", "sub.gz", "8"), packed);
        }
    }
}

// ---- the command line -------------------------------------------------------------

TEST(formats, the_command_line_names_the_formats) {
    tempfolder folder;
    const fs::path& dir = folder.path;
    putfile(dir / "d.lsmat", "\tA\tB\nA\t0\t0.5\nB\t0.5\t0\n");
    // The output exists beforehand with known text, so that a run refused for its options can be
    // seen to have left it untouched.
    putfile(dir / "old.txt", "keep me");
    struct optioncase {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string frombad = "ERROR: unknown table format 'csv'; use table, lsmat or phylip\n";
    const std::string tobad = "ERROR: unknown table format 'phylip-upper'; use table, lsmat, phylip or phylip-lower\n";
    // Pairs of bad options fix which one is reported: the input format before the output format,
    // and the compression before the output format. The last case gives the options cut short, as
    // --fr and --t, and must succeed.
    for (const optioncase& c : std::vector<optioncase>{
             {{"--from=csv", "--to=phylip-upper"}, frombad},
             {{"--from", "lsmat", "--to=phylip-upper"}, tobad},
             {{"--to=phylip-upper", "--compress=rar"},
              "ERROR: unknown compression 'rar'; use auto, gzip, zstd, xz, bzip2 or none\n"},
             {{"--fr=lsmat", "--t=table"}, ""},
         }) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"-i", "d.lsmat", "-o", "old.txt", "-n", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        toolrun result = runtool(args, dir, {});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.out.empty() ? 0 : 1);
        // Asking for 5 items of a table of 2 keeps both. The labels of the lsmat input stand in
        // the identifier column of the table output.
        EXPECT_EQ(slurpfile(dir / "old.txt"), c.out.empty() ? "2\nA\t0\t0.5\nB\t0.5\t0\n" : "keep me");
        // A run that succeeds has replaced the file, so it is put back before the next case looks
        // for it.
        putfile(dir / "old.txt", "keep me");
    }
    // The output's name never picks the table format.
    toolrun named = runtool({"-i", "d.lsmat", "--from=lsmat", "-o", "sub.phy", "-n", "5"}, dir, {});
    EXPECT_EQ(named.status, 0);
    // No --to is given, so the output keeps the lsmat layout that was read, although its name ends
    // in .phy.
    EXPECT_EQ(slurpfile(dir / "sub.phy"), "\tA\tB\nA\t0\t0.5\nB\t0.5\t0\n");
}

}  // namespace
