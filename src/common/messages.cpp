/*
 * Turns failures and refused option words into the one-line messages a user sees. describe words
 * the failures that belong to no line of the table and puts the path and line before the rest,
 * whose words come from problemtext. Text from outside, such as paths, fields and option words,
 * passes through printable before it is joined to a message.
 */
#include "common/messages.hpp"

#include <cstring>

namespace {

// Bytes as a message shows them: printable ASCII as it is, the rest as \xHH,
// so a message stays one line and no escape sequence reaches a terminal.
std::string printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        // char may be signed, and a byte from 0x80 up would then be negative and index hex out of
        // its bounds.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            text += "\\x";
            // The high four bits, then the low four: the escape byte 27 is 1 and 11, shown as
            // \x1B.
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

// The field as a message shows it: quoted and printable.
std::string quotefield(const std::string& field) {
    // An empty field stands for input that ran out, and is left unquoted so that it cannot be
    // taken for a field with those words.
    if (field.empty()) return "the end of the input";
    std::string quoted = "'";
    quoted += printable(field);
    quoted += "'";
    return quoted;
}

std::string problemtext(const readfailure& failure) {
    std::string found = quotefield(failure.found);
    // With done 3 and wanted 5 this is "3 of 5", as in "the header ends after 3 of 5 labels".
    std::string done = std::to_string(failure.done) + " of " + std::to_string(failure.wanted);
    // There is no default, so a compiler that warns of unhandled enumerators points out a new kind
    // that has no words yet.
    switch (failure.kind) {
        case readerror::nocount: return "expected the item count, found " + found;
        case readerror::countrange: return "the item count is beyond the signed 32-bit range, found " + found;
        case readerror::negativecount: return "the item count must not be negative, found " + found;
        case readerror::shortheader: return "the header ends after " + done + " labels";
        case readerror::countnotalone: return "the count is not alone on its line";
        case readerror::noheader: return "the header is missing";
        case readerror::notab: return "the header does not start with a tab";
        case readerror::emptylabel: return "the header holds an empty label";
        case readerror::spacedlabel: return "the label " + found + " holds white space";
        case readerror::labelmismatch:
            return "the row's label is " + found + ", the header's is " + quotefield(failure.expected);
        case readerror::badidentifier: return "expected an integer identifier, found " + found;
        case readerror::identifierrange: return "the identifier is beyond the signed 32-bit range, found " + found;
        case readerror::badvalue: return "expected a number, found " + found;
        case readerror::valuerange: return "the value is beyond the finite doubles, found " + found;
        case readerror::shorttable: return "the table ends after " + done + " records";
        case readerror::damaged: return failure.detail;
        // Apart from none, which is no failure, describe words these itself and does not pass them
        // on; they are listed to keep the switch complete.
        case readerror::none:
        case readerror::cannotread:
        case readerror::unsupported:
        case readerror::notenoughmemory:
        case readerror::nothread: break;
    }
    return "unreadable table";
}

}  // namespace

std::string describe(const readfailure& failure, const std::string& path) {
    switch (failure.kind) {
        case readerror::cannotread:
            // The system's text is copied into the message at once, as a later strerror call may
            // overwrite it.
            return "cannot read input file '" + printable(path) + "': " + std::strerror(failure.errnum);
        case readerror::unsupported:
            return printable(path) + ": the table is " + failure.detail + "-compressed; decompress it first";
        case readerror::notenoughmemory:
            return "not enough memory for the sub-matrix of " + std::to_string(failure.wanted) + " items";
        case readerror::nothread:
            // One side must be a std::string, since two character pointers cannot be added.
            return std::string("cannot start a thread: ") + std::strerror(failure.errnum);
        default:
            return printable(path) + ": line " + std::to_string(failure.line) + ": " + problemtext(failure);
    }
}

// The error number is passed in, not read from errno here, because calls made since the failure
// may have changed it.
std::string cannotwrite(const std::string& path, int errnum) {
    return "cannot write output file '" + printable(path) + "': " + std::strerror(errnum);
}

// folder must not be null, as it is made into a std::string for printable.
std::string cannotwritescratch(const char* folder, int errnum) {
    return "cannot write temporary file in '" + printable(folder) + "': " + std::strerror(errnum);
}

std::string unknownfromformat(const std::string& word) {
    return "unknown table format '" + printable(word) + "'; use table, lsmat or phylip";
}

// Differs from the list for reading by phylip-lower, which is offered only as an output format.
std::string unknowntoformat(const std::string& word) {
    return "unknown table format '" + printable(word) + "'; use table, lsmat, phylip or phylip-lower";
}

std::string unknowncompression(const std::string& word) {
    return "unknown compression '" + printable(word) + "'; use auto, gzip, zstd, xz, bzip2 or none";
}
