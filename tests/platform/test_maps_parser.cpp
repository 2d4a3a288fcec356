// Lines of /proc/PID/maps as the kernel writes them.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "maps_parser.h"

#include <string>

TEST_CASE("parseMapsLine reads the fields and the path after the padding")
{
    struct Case
    {
        const char *line;
        bool executable;
        std::uint64_t inode;
        const char *path;
    };
    // The rows cover a line with and without its newline, blanks inside and after a path, and
    // anonymous memory with and without the blank after the inode. Names in brackets and the
    // "(deleted)" mark stay part of the path, and so does the escape \012, which is left to
    // unescapeMapsPath.
    const Case cases[] = {
        {"7f0c4a2b1000-7f0c4a2d7000 r-xp 00028000 fe:00 1835023                    "
         "/usr/lib/x86_64-linux-gnu/libc.so.6\n",
         true, 1835023, "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"7fcd5a09b000-7fcd5a09c000 r--p 00000000 fe:00 5317561                    "
         "/build/libfixture blank.so",
         false, 5317561, "/build/libfixture blank.so"},
        // a path with blanks at its end keeps them
        {"00400000-00401000 r-xp 00000000 08:01 12 /a b /c d  ", true, 12, "/a b /c d  "},
        {"55d0c9a8e000-55d0c9aaf000 rw-p 00000000 00:00 0                          [heap]", false,
         0, "[heap]"},
        {"7ffd3c9f4000-7ffd3c9f6000 r-xp 00000000 00:00 0                          [vdso]", true,
         0, "[vdso]"},
        {"7f0c4a000000-7f0c4a021000 rw-p 00000000 00:00 0 ", false, 0, ""},
        {"7f0c4a000000-7f0c4a021000 rw-p 00000000 00:00 0", false, 0, ""},
        {"7f1e2c000000-7f1e2c001000 rw-s 00000000 00:01 1038                       "
         "/memfd:xorg (deleted)",
         false, 1038, "/memfd:xorg (deleted)"},
        {"7f00-7f10 r-xp 00000000 fe:00 99                         /x/lib\\012nl.so", true, 99,
         "/x/lib\\012nl.so"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.line);
        auto m = parseMapsLine(c.line);
        // REQUIRE ends the test case here, because the checks below dereference the result.
        REQUIRE(m.has_value());
        CHECK(m->executable == c.executable);
        CHECK(m->inode == c.inode);
        CHECK(m->path == c.path);
    }

    // Covers the fields the table leaves out, with all four permission letters set; "s" in the
    // last place means shared, "p" private.
    auto m = parseMapsLine("7f0c4a2b1000-7f0c4a2d7000 rwxs 0002a000 fe:1f 77 /f");
    REQUIRE(m.has_value());
    CHECK(m->start == 0x7f0c4a2b1000ull);
    CHECK(m->end == 0x7f0c4a2d7000ull);
    CHECK(m->readable);
    CHECK(m->writable);
    CHECK(m->shared);
    CHECK(m->offset == 0x2a000);
    // Device numbers are hexadecimal like the addresses, fe being 254 and 1f being 31, while the
    // inode is decimal.
    CHECK(m->devMajor == 0xfe);
    CHECK(m->devMinor == 0x1f);
}

TEST_CASE("parseMapsLine rejects lines of another shape")
{
    // Each row breaks the shape in one place. The inode made of nines is above
    // 18446744073709551615, the largest 64-bit value, so an overflowing number has to be refused,
    // not wrapped.
    const char *bad[] = {
        "",
        "\n",
        "7f00-7f10",
        "7f00 7f10 r-xp 00000000 fe:00 1 /x",           // no dash
        "7f00-7f10 r-x 00000000 fe:00 1 /x",            // three permission letters
        "7f00-7f10 rzxp 00000000 fe:00 1 /x",           // unknown letter
        "7f00-7f10 r-xp 00000000 fe00 1 /x",            // no colon in the device
        "7f00-7f10 r-xp 00000000 fe:00 /x",             // no inode
        "7f00-7f10 r-xp 00000000 fe:00 12x /x",         // inode runs into the path
        "7f10-7f00 r-xp 00000000 fe:00 1 /x",           // end before start
        "17f0000000000000000-7f10 r-xp 0 fe:00 1 /x",   // more than 64 bits
        "7f00-7f10 r-xp 00000000 fe:00 99999999999999999999 /x",
        "g7f00-7f10 r-xp 00000000 fe:00 1 /x",
    };
    for (const char *line : bad) {
        CAPTURE(line);
        CHECK_FALSE(parseMapsLine(line).has_value());
    }
}

TEST_CASE("unescapeMapsPath turns the kernel's newline escape back into a newline")
{
    CHECK(unescapeMapsPath("/a/b.so") == "/a/b.so");
    CHECK(unescapeMapsPath("/a/lib\\012x.so") == "/a/lib\nx.so");
    CHECK(unescapeMapsPath("\\012\\012") == "\n\n");
    // "\01/" lacks its third digit and stays as it is; "\0123" is a full escape followed by a
    // plain 3.
    CHECK(unescapeMapsPath("/a\\01/b\\0123") == "/a\\01/b\n3");
    // A backslash does not escape another one: the first is kept, and the second begins the \012
    // that becomes a newline.
    CHECK(unescapeMapsPath("/a\\\\012") == "/a\\\n");
    CHECK(unescapeMapsPath("") == "");
}
