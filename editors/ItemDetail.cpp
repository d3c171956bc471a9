#include "editors/ItemDetail.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestItem.h"

namespace detail {
namespace {

using tp::grid::kFalse;
using tp::grid::kTrue;

bool IsOneOf(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// A decimal text as a number; nullopt when it is not one as a whole.
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" ends early and is refused as a
    // whole.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// Derives how a row is edited from its bounds alone, so the bound texts in KindRows are more than
// labels. The order matters: Integer takes whatever the earlier tests left unless max is one of
// three marker texts, so "0" and "1" make an Integer row while "False" and "True" make a Boolean
// one. "bin" with "-" gives FileOrText.
RowKind KindOf(const std::string& min, const std::string& max) {
    if (min == kFalse || max == kTrue) return RowKind::Boolean;
    if (max == "FFFF" || max == "FFFFFFFF") return RowKind::Hexadecimal;
    const bool twoDecimals = min.find(".00") != std::string::npos || max.find(".00") != std::string::npos;
    if (twoDecimals) return RowKind::Decimal;
    if (!IsOneOf(max, {"xmls", "ZZZZZZZZ", "-"})) return RowKind::Integer;
    if (IsOneOf(min, {"xml", "bin", "txt", "00000000", "-"})) return RowKind::FileOrText;
    return RowKind::Other;
}

int32_t getTestIndex(const std::string& TestType, const std::string& TestName) {
    const auto offer = tp::ItemFactory::instance().OfferFor(TestType, TestName);
    return offer ? offer->variant->code : 0;
}

std::vector<DetailRow> BuildRows(TestItem& item) {
    tp::DetailRows kind;
    tp::grid::AddBool(kind, "Enable Console", item.getEnConsole());
    tp::grid::AddBool(kind, "Enable Log", item.getEnLog());
    const auto offer = tp::ItemFactory::instance().OfferFor(item.getXmlTestType(), item.getXmlTestName());
    if (offer && offer->variant->rows) offer->variant->rows(item, kind);
    std::vector<DetailRow> rows;
    for (tp::DetailRow& r : kind) rows.push_back({std::move(r), {}});
    return rows;
}

void WriteRows(TestItem& item, const std::vector<DetailRow>& rows) {
    std::vector<std::string> values;
    for (const DetailRow& r : rows) values.push_back(r.Value);
    const tp::DetailValues v(std::move(values));
    item.setEnConsole(v.T(0));
    item.setEnLog(v.T(1));
    const auto offer = tp::ItemFactory::instance().OfferFor(item.getXmlTestType(), item.getXmlTestName());
    if (!offer) return;
    const tp::ItemVariant& kind = *offer->variant;
    item.setTestType(kind.xmlType);
    if (!kind.keepsName) item.setTestName(kind.xmlName);
    if (kind.write) kind.write(item, v);
}

std::optional<std::string> NormaliseValue(const std::string& v, const std::string& mn, const std::string& mx) {
    switch (KindOf(mn, mx)) {
    case RowKind::Boolean: {
        const std::string l = AsciiLower(v);
        return (l == "true" || l == "t" || v == "1") ? kTrue : kFalse;
    }
    case RowKind::Hexadecimal: {
        const uint32_t n = std::clamp(HexStr0x2Int(v), HexStr0x2Int(mn), HexStr0x2Int(mx));
        return HexUpper(n, mx == "FFFF" ? 4 : 8);
    }
    case RowKind::Decimal: {
        const double x = IsDouble(v) ? Number(v).value_or(0.0) : 0.0;
        return tp::grid::Fixed2(std::clamp(x, Number(mn).value_or(0.0), Number(mx).value_or(0.0)));
    }
    case RowKind::Integer: {
        // Digits beyond the 32-bit range count as no number.
        const int32_t n = IsDigital(v) ? tp::grid::Int32Of(v) : 0;
        return tp::grid::Dec(std::clamp(n, tp::grid::Int32Of(mn), tp::grid::Int32Of(mx)));
    }
    case RowKind::FileOrText: return v;
    case RowKind::Other: break;
    }
    return std::nullopt;
}

plat::FileDialogRequest FileDialogFor(const std::string& min) {
    plat::FileDialogRequest r;
    if (min == "xml") {
        r.title = "Load Configuration file";
        r.filter = "XMLS files (*.xmls)|*.xmls|XML files (*.xml)|*.xml";
    } else if (min == "bin") {
        r.title = "Load Firmware file";
        r.filter = "BIN files (*.bin)|*.bin";
    } else if (min == "txt") {
        r.title = "Load PanelShift input file";
        r.filter = "TXT files (*.txt)|*.txt";
    } else {
        // The empty title tells the caller that this row has no file to choose.
        return r;
    }
    r.initialDir = GetCurrentPath();
    return r;
}

void ItemDetailGrid::getItemDetail(TestItem* item) {
    // Has to come before the pointer is set, since clear() also resets m_item. A null item
    // therefore leaves an empty grid.
    clear();
    // The grid keeps the bare pointer and writes through it later, so the item must stay alive
    // until another one is shown or clear() is called.
    m_item = item;
    if (!item) return;
    m_pageName = item->getXmlTestType() + " / " + item->getXmlTestName();
    for (const DetailRow& r : BuildRows(*item)) setItemDetail(r.Name, r.Value, r.Min, r.Max);
}

void ItemDetailGrid::clear() {
    m_item = nullptr;
    m_pageName.clear();
    m_rows.clear();
}

void ItemDetailGrid::setItemDetail(const std::string& p_Name, const std::string& p_Value, const std::string& p_Min,
                                   const std::string& p_Max) {
    m_rows.push_back({{p_Name, p_Value, p_Min, p_Max}, {}});
}

// Moves the edited rows into the item. Until this call, edits live only in the grid's rows.
// Without an item nothing is written, but the update flag is still dropped.
void ItemDetailGrid::UpdateItemDetail() {
    if (m_item) WriteRows(*m_item, m_rows);
    m_updateEnabled = false;
}

void ItemDetailGrid::dataGridView_CellEndEdit(int r) {
    // An index outside the rows, -1 included, is ignored. The sign is tested first because the
    // cast would turn a negative index into a huge one.
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return;
    DetailRow& row = m_rows[static_cast<size_t>(r)];
    // The cell is rewritten with the normalised text, so the user sees at once what will be
    // stored.
    if (const auto v = NormaliseValue(row.Value, row.Min, row.Max)) {
        row.Value = *v;
        m_updateEnabled = true;
    }
}

// Tells whether the edit may end. An empty text is refused and sets the row's error, and the next
// text that is not empty clears it. The text itself is not stored here.
bool ItemDetailGrid::dataGridView_CellValidating(int r, const std::string& text) {
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return true;
    DetailRow& row = m_rows[static_cast<size_t>(r)];
    row.ErrorText = text.empty() ? kEmptyValueError : "";
    return !text.empty();
}

void ItemDetailGrid::dataGridView_CellDoubleClick(int r) {
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return;
    const plat::FileDialogRequest req = FileDialogFor(m_rows[static_cast<size_t>(r)].Min);
    if (req.title.empty()) return;
    m_updateEnabled = true;
    const std::string chosen = plat::prompts().OpenFile(req);
    // An empty result means no file was chosen, and the old value stays. A chosen path needs no
    // normalising, since file rows keep their text as it is.
    if (!chosen.empty()) m_rows[static_cast<size_t>(r)].Value = chosen;
}

}  // namespace detail
