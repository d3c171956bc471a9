#pragma once
// The rules of a value edit in a grid of the parameter window: how the text
// a user typed into a row's "Value" cell is checked and normalised for the
// row's value kind (UIType) and size (NbBytes), what the cell then shows,
// what reaches the parameter table or the random-access entry, and the
// refusal text the row shows otherwise. A pure function; the window applies
// its result.
#include <string>

namespace pcell {

// Row error of a value cleared during the edit.
inline constexpr const char* kValueMustNotBeEmpty = "Value must not be empty";

enum class Outcome {
    // The text is the one the edit started with: nothing happens.
    Unchanged,
    // Changed, but the value is not checked (a controller of protocol
    // version 2): the cell is only marked.
    MarkedOnly,
    // Refused: the typed text stays, marked, with the refusal as the row's
    // error; nothing is stored and Write is disabled.
    Refused,
    // Accepted: the cell shows `shown`; `stored` is stored when `store`.
    Accepted,
    // A hexadecimal value equal to the previous one (also without regard to
    // case): the cell gets the previous text back, unmarked, nothing stored.
    SameValue,
};

struct EditResult {
    Outcome outcome = Outcome::Unchanged;
    std::string shown;
    std::string stored;
    bool store = false;
    std::string refusal;
};

// previous: the cell's text when the edit began; text: the text now in the
// cell; uiType and nbBytes: the row's cells; checked: the attached
// controller speaks protocol version 1 (or none is attached).
EditResult EvaluateEdit(const std::string& previous, const std::string& text, const std::string& uiType,
                        const std::string& nbBytes, bool checked);

}  // namespace pcell
