// The description's grammar: one statement a line, '#' to the end of a
// line is a comment; point lists may run on over following lines.
#include "objgen/parser.h"

#include <optional>
#include <sstream>
#include <utility>

namespace objgen {

namespace {

// A coordinate that fits the file's int16 fields.
bool parseInt(const std::string& text, long long& value) {
    // value is written only on success; when the text is refused the caller keeps what it had.
    const std::optional<long long> parsed = tool::parseInteger(text, -32768, 32767);
    if (parsed) value = *parsed;
    return parsed.has_value();
}

// "a,b" or "a,b,c" as coordinates that fit the file's int16 fields.
bool parseTuple(const std::string& text, std::size_t count, std::vector<long long>& values) {
    // Cuts at each comma and compares the number of pieces with count only at the end, so "1,2,3"
    // with count 2 is read to its last piece and then refused. On false, values may still hold the
    // pieces read so far.
    values.clear();
    std::size_t start = 0;
    while (true) {
        // After a trailing comma start equals text.size(); substr accepts that position and gives
        // an empty string instead of throwing.
        std::size_t comma = text.find(',', start);
        long long value = 0;
        if (!parseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), value))
            return false;
        values.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values.size() == count;
}

// Tried on a line's first word once the keywords are ruled out, to tell a continued point list
// from an unknown word.
bool isPointToken(const std::string& token) {
    return token.find(',') != std::string::npos;
}

// Without a '#', find gives npos and substr keeps the whole line.
std::vector<std::string> tokensOf(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    std::vector<std::string> tokens;
    std::istringstream in(text);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// Reads line by line and keeps between lines only what a later line depends on: the list that bare
// points go to and whether a shape still takes an outline or a hole. The first fault ends the
// parse.
class Parser {
public:
    bool parse(const std::vector<std::string>& lines, std::vector<Object>& objects, Error& error) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            line_ = static_cast<int>(i) + 1;
            if (!parseLine(lines[i], objects)) {
                error = error_;
                return false;
            }
        }
        return true;
    }

private:
    // Returns false so that a check can record its reason and leave in one statement.
    bool fail(std::string reason) {
        error_ = {line_, std::move(reason)};
        return false;
    }

    bool parsePoints(const std::vector<std::string>& tokens, std::size_t from, std::vector<Point>& points) {
        std::vector<long long> values;
        for (std::size_t i = from; i < tokens.size(); ++i) {
            if (!parseTuple(tokens[i], 2, values))
                return fail("'" + tokens[i] + "' is not a point x,z of whole numbers in -32768..32767");
            points.push_back({values[0], values[1]});
        }
        return true;
    }

    bool parseLine(const std::string& raw, std::vector<Object>& objects) {
        std::vector<std::string> tokens = tokensOf(raw);
        // A blank or comment line leaves continuing_ alone, so it may stand in the middle of a
        // point list.
        if (tokens.empty()) return true;
        const std::string& word = tokens[0];

        if (word == "object") {
            // The name is cut from the raw text because splitting into tokens would lose its
            // spaces. The comment goes first, so a '#' inside the quotes cuts off the closing
            // quote and the line is refused.
            std::string text = raw.substr(0, raw.find('#'));
            std::size_t open = text.find('"');
            std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
            if (close == std::string::npos || text.find_first_not_of(" \t", close + 1) != std::string::npos)
                return fail("expected object \"NAME\"");
            std::string name = text.substr(open + 1, close - open - 1);
            if (name.empty() || name.size() > nameLength)
                return fail("object name must have 1 to 13 characters");
            // Bytes from 80h up fail whether char is signed or not: as negative values they are
            // below 20h, otherwise they are above 7Eh.
            for (char c : name)
                if (c < 0x20 || c > 0x7E) return fail("object name must be printable ASCII");
            objects.push_back({});
            objects.back().line = line_;
            objects.back().name = name;
            continuing_ = nullptr;
            return true;
        }
        if (objects.empty()) return fail("'" + word + "' before the first object");
        Object& object = objects.back();

        if (word == "header") {
            // haveHeader is set only after all 16 bytes are read. A header ends a point list but
            // leaves shapeOpen_ as it was, so it may stand between a shape and its outline.
            if (object.haveHeader) return fail("second header in this object");
            if (tokens.size() != headerBytes + 1) return fail("header needs exactly 16 bytes");
            for (int i = 0; i < headerBytes; ++i) {
                const std::string& hex = tokens[static_cast<std::size_t>(i) + 1];
                unsigned value = 0;
                if (hex.size() != 2) return fail("header byte '" + hex + "' is not two hex digits");
                for (char c : hex) {
                    int digit = c >= '0' && c <= '9'   ? c - '0'
                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                       : -1;
                    if (digit < 0) return fail("header byte '" + hex + "' is not two hex digits");
                    // The high digit comes first: "b3" gives 11, then 11 * 16 + 3 = 179.
                    value = value * 16 + static_cast<unsigned>(digit);
                }
                object.header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
            }
            object.haveHeader = true;
            continuing_ = nullptr;
            return true;
        }
        if (word == "shape" || word == "box") {
            Solid solid;
            solid.line = line_;
            std::size_t end = tokens.size();
            // flip counts only as the last word; end then leaves it out, so the length checks
            // below are the same with and without it.
            if (end > 1 && tokens[end - 1] == "flip") {
                solid.flip = true;
                --end;
            }
            if (word == "shape") {
                long long y0 = 0, y1 = 0;
                // The length is tested first, which keeps tokens[2] to tokens[4] in range.
                if (end != 5 || tokens[2] != "y" || !parseInt(tokens[3], y0) || !parseInt(tokens[4], y1))
                    return fail("expected shape LABEL y Y0 Y1 [flip]");
                if (y0 >= y1) return fail("shape " + tokens[1] + ": Y0 must be below Y1");
                solid.label = tokens[1];
                solid.y0 = y0;
                solid.y1 = y1;
                object.solids.push_back(solid);
                continuing_ = nullptr;
                // The solid has no points yet; this admits the outline and hole lines that fill
                // it. A box clears the flag because its outline is complete at once.
                shapeOpen_ = true;
                return true;
            }
            std::vector<long long> low, high;
            if (end != 4 || !parseTuple(tokens[2], 3, low) || !parseTuple(tokens[3], 3, high))
                return fail("expected box LABEL X0,Y0,Z0 X1,Y1,Z1 [flip] (whole numbers in -32768..32767)");
            // With corners 0,0,0 and 4,2,3 the outline becomes (0,3), (4,3), (4,0), (0,0), and y
            // runs from 0 to 2. Equal values are refused, since that side would have no length.
            if (low[0] >= high[0] || low[1] >= high[1] || low[2] >= high[2])
                return fail("box " + tokens[1] + ": the first corner must be below the second on every axis");
            solid.label = tokens[1];
            solid.y0 = low[1];
            solid.y1 = high[1];
            // Top-left, clockwise from the front, like a letter's outline.
            solid.outline = {{low[0], high[2]}, {high[0], high[2]}, {high[0], low[2]}, {low[0], low[2]}};
            object.solids.push_back(solid);
            continuing_ = nullptr;
            shapeOpen_ = false;
            return true;
        }
        if (word == "outline" || word == "hole") {
            // shapeOpen_ can still be set from the previous object; the test for an empty solids
            // list is what refuses an outline directly after an object line.
            if (object.solids.empty() || !shapeOpen_) return fail("'" + word + "' outside a shape");
            Solid& solid = object.solids.back();
            std::vector<Point>& points = word == "outline" ? solid.outline : solid.hole;
            // A list with points in it marks the line as already given. That works because a line
            // without points is refused below.
            if (!points.empty()) return fail("second " + word + " in shape " + solid.label);
            if (word == "hole" && solid.outline.empty()) return fail("hole before the outline of shape " + solid.label);
            if (tokens.size() < 2) return fail(word + " without points");
            // Points into the last element of solids, so it must be reset or replaced whenever a
            // solid is added: push_back may move the elements.
            continuing_ = &points;
            return parsePoints(tokens, 1, points);
        }
        if (isPointToken(word)) {
            if (continuing_ == nullptr) return fail("points without an outline or hole line above");
            return parsePoints(tokens, 0, *continuing_);
        }
        return fail("unknown word '" + word + "'");
    }

    int line_ = 0;
    Error error_{};
    // The outline or hole that bare point lines extend; null when such a line would belong to
    // nothing.
    std::vector<Point>* continuing_ = nullptr;
    bool shapeOpen_ = false;
};

}  // namespace

// On false, objects keeps whatever was read before the faulty line.
bool parseObjects(const std::vector<std::string>& lines, std::vector<Object>& objects, Error& error) {
    Parser parser;
    return parser.parse(lines, objects, error);
}

}  // namespace objgen
