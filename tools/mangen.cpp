// mangen SOURCE VERSION DATE PAGE HELP: writes a program's manual page
// (roff, section 6) and its --help text from one source, so the two
// cannot disagree.
//
// The source, line by line:
//   NAME name                 the program
//   SUMMARY text              the NAME line's description
//   USAGE text                the synopsis, after the name
//   = Title                   a section; "= Title (manual)" is the page's only
//   * term                    an item of the section; its text follows
//   < file Title              the section Title of another source, here
//   text                      a paragraph, up to a blank line
//   # ...                     a comment
// The first section has no heading in the help text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_common.h"

namespace {

struct Block {
    std::string term; // empty for a paragraph
    std::string text;
};

struct Section {
    std::string title;
    bool manualOnly = false;
    std::vector<Block> blocks;
};

struct Manual {
    std::string name, summary, usage;
    std::vector<Section> sections;
};

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

Manual readManual(const std::string& path);

// Appends the section TITLE of the source FILE to SECTION.
void includeSection(const std::string& from, const std::string& rest, int line, Section& section) {
    const auto blank = rest.find(' ');
    if (blank == std::string::npos) tool::failAt(from, line, "'<' wants a file and a section's title");
    const Manual other = readManual(directoryOf(from) + rest.substr(0, blank));
    for (const Section& s : other.sections)
        if (s.title == rest.substr(blank + 1)) {
            section.blocks.insert(section.blocks.end(), s.blocks.begin(), s.blocks.end());
            return;
        }
    tool::failAt(from, line, "no section '" + rest.substr(blank + 1) + "' there");
}

Manual readManual(const std::string& path) {
    Manual m;
    bool open = false; // the last block takes the next line of text
    int number = 0;
    for (const std::string& line : tool::readLines(path)) {
        ++number;
        if (!line.empty() && line[0] == '#') continue;
        auto field = [&](const char* key, std::string& to) {
            const std::string k = std::string(key) + " ";
            if (line.rfind(k, 0) != 0) return false;
            to = line.substr(k.size());
            return true;
        };
        if (line.empty()) {
            open = false;
        } else if (field("NAME", m.name) || field("SUMMARY", m.summary) || field("USAGE", m.usage)) {
        } else if (line.rfind("= ", 0) == 0) {
            Section s;
            s.title = line.substr(2);
            const std::string mark = " (manual)";
            if (s.title.size() > mark.size() && s.title.compare(s.title.size() - mark.size(), mark.size(), mark) == 0) {
                s.title.resize(s.title.size() - mark.size());
                s.manualOnly = true;
            }
            m.sections.push_back(s);
            open = false;
        } else if (m.sections.empty()) {
            tool::failAt(path, number, "text before the first section");
        } else if (line.rfind("* ", 0) == 0) {
            m.sections.back().blocks.push_back({line.substr(2), ""});
            open = true;
        } else if (line.rfind("< ", 0) == 0) {
            includeSection(path, line.substr(2), number, m.sections.back());
            open = false;
        } else if (open) {
            std::string& text = m.sections.back().blocks.back().text;
            text += (text.empty() ? "" : " ") + line;
        } else {
            m.sections.back().blocks.push_back({"", line});
            open = true;
        }
    }
    if (m.name.empty() || m.summary.empty() || m.usage.empty()) tool::fail(path + ": wants NAME, SUMMARY and USAGE");
    return m;
}

// TEXT filled to WIDTH columns, every line after the first indented by
// INDENT, the first starting at column FIRST.
std::string fill(const std::string& text, std::size_t first, std::size_t indent, std::size_t width = 79) {
    std::string out;
    std::size_t column = first;
    std::size_t start = 0;
    bool lineEmpty = true;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

std::string helpText(const Manual& m) {
    std::string out = "Usage: " + m.name + " " + m.usage + "\n";
    bool first = true;
    for (const Section& s : m.sections) {
        if (s.manualOnly) continue;
        out += "\n";
        if (!first) out += s.title.substr(0, 1) + [&] {
            std::string t = s.title.substr(1);
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        }() + ":\n";
        first = false;
        bool blockBefore = false;
        for (const Block& b : s.blocks) {
            if (b.term.empty()) {
                if (blockBefore) out += "\n";
                out += fill(b.text, 0, 0);
                blockBefore = true;
                continue;
            }
            constexpr std::size_t column = 18;
            out += "  " + b.term;
            if (2 + b.term.size() + 2 <= column) {
                out += std::string(column - 2 - b.term.size(), ' ');
                out += fill(b.text, column, column);
            } else {
                out += "\n" + std::string(column, ' ') + fill(b.text, column, column);
            }
            blockBefore = true;
        }
    }
    return out;
}

// Text as roff reads it: backslashes kept, a minus where an option's dash
// starts a word, a word with a hyphen inside (leto-invite, a file's name)
// never broken there, and a line never taken for a request.
std::string roff(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((i == 0 || text[i - 1] == ' ') && c != ' ') {
            const std::size_t end = std::min(text.find(' ', i), text.size());
            if (text.find('-', i + 1) < end) out += "\\%";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (i == 0 || std::string(" [|(-,").find(text[i - 1]) != std::string::npos)) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string manualPage(const Manual& m, const std::string& version, const std::string& date) {
    std::string out = ".TH " + upper(m.name) + " 6 " + date + " \"leto-invite " + version + "\" Games\n";
    // Paths and file names are long words: neither hyphenated nor spread out.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\n" + roff(m.name) + " \\- " + roff(m.summary) + "\n";
    out += ".SH SYNOPSIS\n\\fB" + roff(m.name) + "\\fR " + roff(m.usage) + "\n";
    for (const Section& s : m.sections) {
        out += ".SH " + upper(s.title) + "\n";
        bool start = true;
        for (const Block& b : s.blocks) {
            if (b.term.empty()) {
                if (!start) out += ".PP\n";
                out += roff(b.text) + "\n";
            } else {
                out += ".TP\n\\fB" + roff(b.term) + "\\fR\n" + roff(b.text) + "\n";
            }
            start = false;
        }
    }
    return out;
}

void write(const std::string& path, const std::string& text) {
    tool::writeFile(path, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv) {
    tool::start(argc, 5, "mangen SOURCE VERSION DATE PAGE HELP");
    const Manual m = readManual(argv[1]);
    const std::string help = helpText(m);
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        if (end - start > 79) tool::fail("a help line is wider than 79 columns: " + help.substr(start, end - start));
    write(argv[4], manualPage(m, argv[2], argv[3]));
    write(argv[5], help);
    return 0;
}
