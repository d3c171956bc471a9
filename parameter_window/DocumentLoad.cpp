/*
 * Turns the text of a configuration document into a parameter table, a random-access list,
 * UID-keyed entries and a grid model, and decides which rows each protection level shows.
 * ParseDocument copies the input into a result, and one Parse object fills it: header first, then
 * the Parameters section, then the random-access section. Each section either builds rows or
 * updates existing ones, as m_initial says. A question without an answer ends the parse by an
 * exception, and the caller parses again with one answer more. Messages and events are only
 * recorded here, since the same parse may run several times.
 */
#include "parameter_window/DocumentLoad.h"

#include <cctype>
#include <map>

#include "controller/family/FamilyStrategy.h"
#include "parameter_window/LoaderValues.h"
#include "parameter_window/PasswordDigest.h"
#include "parameters/ConfigDocument.h"
#include "parameters/DocumentPlan.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/Settings.h"

namespace loader {

namespace {

using cfgdoc::ElementRow;
using pgrid::GridKind;
using pgrid::ParameterGrid;

constexpr const char* kNoMoreInfo = "No more info about firmware";
constexpr const char* kCustomerPasswordHash = "CustomerPasswordHash";
constexpr const char* kDiscardedCaption = "Brisvane Warning: Parameter discarded";
constexpr const char* kNameChangedCaption = "Brisvane Warning: Parameters name changed";
constexpr const char* kUnknownGrid = "Unknown";

// Children of a Parameter the loader needs before it reads by position.
constexpr size_t kParamMinChildren = cfgdoc::kParamRequiredChildren;    // 12
constexpr size_t kRandomMinChildren = cfgdoc::kRandomRequiredChildren;  // 9

// A document parameter that is not in the model: left out silently when
// the user could not see it anyway.
bool HiddenByProtection(const std::string& protect, bool passwordValid, bool rootMode) {
    // The two levels are tested separately. With a valid password but no root mode, a missing
    // Customer parameter is reported while a missing Internal one is still passed over in silence.
    const auto level = cfgdoc::ParseProtection(protect);
    return (level == cfgdoc::Protection::Customer && !passwordValid) ||
           (level == cfgdoc::Protection::Internal && !rootMode);
}

// An element too short for the positions the loader reads.
void RequireChildren(const ElementRow& p, size_t n, size_t nameIndex) {
    if (p.ChildCount() < n)
        throw ValueTextError("Parameter '" + TrimBlanks(p.TextAt(nameIndex)) + "' has fewer than " + std::to_string(n) +
                             " children.");
}

// Runs a value rule; its error names the parameter.
template <class Fn>
auto ForParameter(const std::string& name, Fn&& fn) -> decltype(fn()) {
    // Only ValueTextError gets the parameter's name in front; other exceptions pass through
    // unchanged. A bad UIType of GAIN thus reads "Parameter 'GAIN': ..." to the user.
    try {
        return fn();
    } catch (const ValueTextError& e) {
        throw ValueTextError("Parameter '" + name + "': " + e.what());
    }
}

// For values changed by an update. A first load writes its cells with SetText instead, without the
// bold text and the tool tip.
void ChangeValueCell(ParameterGrid& g, size_t row, const std::string& shown) {
    auto& cell = g.Cell(row, pgrid::kColValueText);
    cell.text = shown;
    cell.bold = true;
    cell.toolTip = pgrid::kNotUpToDate;
}

// The parse stops at a question it has no answer for.
struct QuestionPending {};

// One parse: reads the input, fills the result.
class Parse {
public:
    // m_win and m_model refer into out.window. ParseDocument must therefore fill out.window before
    // it builds this object, and the result must stay where it is until the parse has ended.
    Parse(const LoadInput& in, const std::vector<bool>& answers, LoadResult& out)
        : m_in(in), m_answers(answers), m_out(out), m_win(out.window), m_model(out.window.window) {}

    void Run();

private:
    // Next goes on with the element, Skip drops this element and continues with the following one,
    // and EndLoad ends the whole parse without an error.
    enum class Step { Next, Skip, EndLoad };

    void ReadHeader(const cfgdoc::DocumentReading& doc);
    void TakeDocumentHash(const std::string& text);
    bool LoadParametersSection(const std::vector<ElementRow>& section);
    Step LoadParameter(const ElementRow& p);
    Step FindUpdateRow(const ElementRow& p, const std::string& docName, int& slot, int& row);
    void LoadRandomSection(const std::vector<ElementRow>& section);
    size_t SelectGroup(const std::string& group, GridKind kind);
    void HashFromShownText(const std::string& shown);
    HeadedParameter* FindHeaded(uint16_t uid) const;

    void Warn(const std::string& text, const std::string& caption, plat::Icon icon) {
        plat::MessageBoxRequest box;
        box.text = text;
        box.caption = caption;
        box.icon = icon;
        m_out.messages.push_back(std::move(box));
    }
    void WarnNoGroup() {
        Warn("Corrupted XML! Group is not defined for at least one of the parameters.", "Warning: Corrupted file",
             plat::Icon::Warning);
    }
    void WarnMissing(const std::string& shownName) {
        Warn("Parameter '" + shownName + "' does not exist. Parameter is discarded.", kDiscardedCaption,
             plat::Icon::Warning);
    }
    // The answer to the next question; stops the parse when none was given.
    bool Ask(const std::string& text);

    const LoadInput& m_in;
    const std::vector<bool>& m_answers;
    LoadResult& m_out;
    WindowState& m_win;
    pgrid::ParameterWindowModel& m_model;
    // Number of answers used so far; questions and answers are matched by order alone.
    size_t m_asked = 0;

    bool m_offline = false;
    // True while rows are being built, false while existing rows are updated. Run sets it for the
    // Parameters section, and LoadRandomSection decides it anew for its own.
    bool m_initial = true;
    // The device's protocol version, or the one derived from the firmware name when the load is
    // offline.
    int m_protocol = 0;
    // The Phy replacement questions answered OK during this load.
    bool m_phyFirstAccepted = false;
    bool m_phySecondAccepted = false;
    cfgdoc::DocumentNameMap m_names;
};

// With answers {true} the first question returns true and the second one stops the parse. This
// works only if a repeated parse asks the same questions in the same order, so nothing before a
// question may depend on state that changes between parses.
bool Parse::Ask(const std::string& text) {
    if (m_asked < m_answers.size()) return m_answers[m_asked++];
    plat::MessageBoxRequest q;
    q.caption = kNameChangedCaption;
    q.text = text;
    q.icon = plat::Icon::Question;
    q.buttons = plat::Buttons::OkCancel;
    m_out.question = std::move(q);
    m_out.questionAt = m_out.messages.size();
    throw QuestionPending{};
}

// Entries added by this load are not in the device's list before the result is applied, so they
// are looked up first.
HeadedParameter* Parse::FindHeaded(uint16_t uid) const {
    if (HeadedParameter* added = m_out.headedAdded.Find(uid)) return added;
    return m_in.device.headed.Find(uid);
}

void Parse::Run() {
    const DeviceSnapshot& dev = m_in.device;
    bool updateFlag = false;

    // Without readable text the table gets its default configuration and the grids stay as they
    // were. This counts as a result with a message, not as an error.
    if (!m_in.readable) {
        Warn("File not found", "", plat::Icon::None);
        m_out.table.create_default_config();
    } else {
        const cfgdoc::DocumentReading doc = cfgdoc::ReadDocument(cfgdoc::ConfigDocument::Parse(m_in.bytes));
        if (!doc.HasFirmwareName()) throw cfgdoc::DocumentError("FirmwareName not defined");
        const std::string& firmwareName = doc.header.TextAt(0);

        // Which kind of load: a document describing a controller that is not
        // there, the first load for a protocol-1 controller, or an update of
        // the model already loaded for it. Protocol-2 controllers take their
        // parameters from the controller itself.
        m_offline = dev.firmwareId == 0 && !dev.touchAttached;
        m_protocol = dev.protocol;
        if (!m_offline) {
            // Leaves the result as copied from the input, so applying it writes back the same
            // table and window.
            if (dev.protocol != 1) return;
            // An empty table means that nothing has been loaded since the last reset; a second
            // document for the same controller then updates the rows of the first.
            m_initial = m_out.table.isEmpty();
        }

        if (m_initial) {
            m_model.FreshSlots();
            m_model.RemoveAllTabs();
            m_win.countTabsParams = 0;
            m_model.title = std::string(kParameterWindowTitle) + " - " + firmwareName;
            if (m_offline) {
                const auto parts = cfgdoc::ParseFirmwareName(firmwareName);
                if (!parts) throw ValueTextError("The FirmwareName text is too short to name a firmware version.");
                const std::string letter(1, parts->family);
                const char digit = family::StrategyForLetter(letter).documentDigit();
                const std::string hex = std::string(1, parts->major) + parts->minor + parts->build + digit + "000";
                // The cast matters: isxdigit is undefined for negative char values. A name with a
                // non-hexadecimal character is still loaded, with firmware id 0.
                bool allHex = true;
                for (char c : hex) allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
                OfflineIdentity id;
                id.controllerType = letter;
                id.fwVersion = std::string(1, parts->major) + "." + parts->minor + "." + parts->build;
                // Major 1 and minor 3 begin the text with 13; the build, the family's digit and
                // 000 follow. Once a non-zero id has been stored in the device, the next load no
                // longer meets the offline condition above and is treated like one for a known
                // controller.
                id.firmwareId = allHex ? ParseHex<uint32_t>(hex).value_or(0) : 0;
                // Versions 2.3 and 2.5 mean protocol 2, all others protocol 1; 2.4, for example,
                // gives 1. m_protocol has to follow at once, because the sections below choose
                // their target by it.
                id.protocol = parts->major == '2' && (parts->minor == '3' || parts->minor == '5') ? 2 : 1;
                m_protocol = id.protocol;
                m_out.identity = std::move(id);
            }
        }

        // Must come before the sections: row visibility depends on hashFromXml, and warnings about
        // missing parameters depend on the password state. A wrong authentication hash also ends
        // the load here, before any row is built.
        ReadHeader(doc);

        if (doc.hasParameters) {
            if (cfgdoc::NeedsConversion(doc, dev.touchAttached, m_protocol)) {
                Warn(cfgdoc::kMsgNeedsConversion, "File conversion needed", plat::Icon::Information);
                throw std::exception();
            }
            // False comes from an update for a family whose parameters are read-only. The steps
            // below, including the random-access section, are then left out.
            if (!LoadParametersSection(doc.parameters)) return;
        }
        m_model.Control("button_saveFile").enabled = true;
        m_model.Control("button_loadXML").enabled = true;

        // Taken again after the random section, which may change m_initial: a first load that
        // meets an already filled random-access list ends as an update.
        updateFlag = !m_initial;
        if ((m_protocol == 1 || !dev.touchAttached) && doc.hasRandoms) {
            LoadRandomSection(doc.randoms);
            updateFlag = !m_initial;
        }
    }

    // An update does not set the visibility of the rows it touches, so an unlocked window has its
    // rows worked out again here. The lookup goes through FindHeaded to include entries this load
    // has just added.
    if (updateFlag && (m_win.rootMode || m_win.passwordValid)) {
        const bool protocol2 = dev.touchAttached && m_protocol == 2;
        const auto available = [this](uint16_t uid) {
            const HeadedParameter* hp = FindHeaded(uid);
            return hp && hp->Available;
        };
        ShowRows(m_model, m_win.rndAddList, protocol2, available, m_win.rootMode, true);
    }
    m_model.SelectTab(0);
    // selectedTab is unsigned, so a negative index, the model's sign for no selection, is stored
    // as 0.
    m_win.selectedTab = m_model.selectedTab() < 0 ? 0 : static_cast<uint32_t>(m_model.selectedTab());
    for (size_t slot = 0; slot < pgrid::kGridSlots; ++slot)
        if (ParameterGrid* g = m_model.Grid(slot)) g->RecolourRows();
}

// The header's children after FirmwareName, each at its place in the order.
void Parse::ReadHeader(const cfgdoc::DocumentReading& doc) {
    const cfgdoc::HeaderInOrder& header = doc.headerInOrder;
    // The description is stored on a first load only. The tool tip with the fallback text is set
    // when the header has further children but none of them is a description.
    if (header.moreInfo) {
        if (m_initial) m_out.moreInfo = *header.moreInfo;
    } else if (doc.header.ChildCount() > 1) {
        m_model.toolTip = kNoMoreInfo;
    }
    if (header.hash) {
        TakeDocumentHash(*header.hash);
    } else if (m_initial) {
        // A document loaded anew without a customer digest has none: the
        // previous document's digest must not unlock its rows.
        m_win.hashFromXml.clear();
    }
    if (header.authenticationHash) {
        const std::string& text = *header.authenticationHash;
        if (!m_in.expectedHash.empty() && !pwd::DigestEquals(text, m_in.expectedHash))
            throw cfgdoc::DocumentError("Wrong password.");
    }
}

// Compares in a fixed order: nothing to do if already unlocked or if no digest was entered, then
// the root digest, which opens both levels, then the document's own digest, which opens the
// customer level only. An empty root setting matches nothing. The raised flags are just noted, so
// that a parse repeated after a question does not raise the events twice.
void Parse::TakeDocumentHash(const std::string& text) {
    m_win.hashFromXml = AsciiUpper(text);
    if (m_win.passwordValid || (m_win.rootHash.empty() && m_win.hashFromUser.empty())) return;
    const std::string root = plat::settings().GetOr(kRootPasswordDigestSetting, "");
    if (!m_win.rootHash.empty() && !root.empty() && pwd::DigestEquals(m_win.rootHash, root)) {
        m_win.passwordValid = true;
        m_win.rootMode = true;
        m_out.passwordValidRaised = true;
        m_out.rootValidRaised = true;
    } else if (!m_win.hashFromUser.empty() && pwd::DigestEquals(m_win.hashFromUser, m_win.hashFromXml)) {
        m_win.passwordValid = true;
        m_out.passwordValidRaised = true;
    }
}

// The tab of a group, created with the tag when missing, selected, and its
// slot's grid (created when empty). Returns the tab index.
size_t Parse::SelectGroup(const std::string& group, GridKind kind) {
    int t = m_model.FindTab(group);
    if (t < 0) t = static_cast<int>(m_model.AddTab(group, pgrid::TagOf(kind)));
    const size_t tab = static_cast<size_t>(t);
    m_model.SelectTab(tab);
    m_win.selectedTab = static_cast<uint32_t>(tab);
    // A tab and its grid share one index: the tab at index 2 uses slot 2.
    if (!m_model.Grid(tab)) {
        m_model.CreateGrid(tab, group, kind);
        m_model.Tab(tab).grid = t;
        // FindUpdateRow searches the first countTabsParams slots, so the parameter grids have to
        // come before the random-access ones. Run keeps this order by loading the Parameters
        // section first.
        if (kind == GridKind::LegacyParameters) ++m_win.countTabsParams;
    } else if (m_model.Tab(tab).grid < 0 && EqualsNoCase(m_model.Grid(tab)->name(), group)) {
        // The page of a grid whose page was removed earlier: the grid goes
        // back into it.
        m_model.Tab(tab).grid = t;
    }
    return tab;
}

void Parse::HashFromShownText(const std::string& shown) {
    // The first two characters are dropped without being looked at: the shown text 0xab12 gives
    // the digest AB12. Shorter text would make substr throw an error that does not name the cause.
    if (shown.size() < 2) throw ValueTextError("The CustomerPasswordHash value is too short to hold a digest.");
    m_win.hashFromXml = AsciiUpper(shown.substr(2));
}

// Returns false when the load ends here.
bool Parse::LoadParametersSection(const std::vector<ElementRow>& section) {
    for (const ElementRow& p : section)
        if (LoadParameter(p) == Step::EndLoad) return false;
    if (m_protocol == 1) {
        m_out.table.create_label_vector_map();
        // On an update the pending table already holds the new values set by LoadParameter, while
        // the table itself does not; copying it then would lose them.
        if (m_initial) {
            m_win.pending = m_out.table;
            m_win.pending.create_label_vector_map();
        }
    }
    m_model.SelectTab(0);
    return true;
}

// Handles one element in two stages: first its row, added on a first load or found on an update,
// then its value. A missing group costs just this element, while too few children throw and end
// the load. The row exists before the value is read, so a bad value leaves a row without value
// text in the grid shown after the failure.
Parse::Step Parse::LoadParameter(const ElementRow& p) {
    using namespace pgrid;
    if (!p.FirstChildIsGroup()) {
        WarnNoGroup();
        return Step::Skip;
    }
    RequireChildren(p, kParamMinChildren, cfgdoc::kParamName);
    const size_t children = p.ChildCount();
    const std::string name = TrimBlanks(p.TextAt(cfgdoc::kParamName));
    const bool hasDisplayName = p.HasDisplayName(cfgdoc::kParamDisplayName);
    const bool wide = children > cfgdoc::kParamUID;  // AsHexa and UID present
    const std::string data = p.TextAt(cfgdoc::kParamData);
    const std::string protect = p.TextAt(cfgdoc::kParamProtect);

    // Also sets selectedTab, from which the slot below and the Phy lookup in FindUpdateRow start.
    SelectGroup(p.TextAt(cfgdoc::kParamGroup), GridKind::LegacyParameters);

    int slot = static_cast<int>(m_win.selectedTab);
    int row = -1;
    if (m_initial) {
        ParameterGrid& g = *m_model.Grid(static_cast<size_t>(slot));
        row = static_cast<int>(g.AddRow());
        const size_t r = static_cast<size_t>(row);
        // Text that is no number becomes 0, as does a missing UID. ShowRows reads this cell again
        // to ask whether the parameter is available.
        const std::string uid =
            wide ? std::to_string(ParseDecimal<uint16_t>(p.TextAt(cfgdoc::kParamUID)).value_or(0)) : "0";
        g.SetText(r, kColUID, uid);
        g.SetText(r, kColSubGroup, p.TextAt(cfgdoc::kParamSubGroup));
        // The user sees the display name, if there is one. The original name is kept beside it
        // because later documents, the pending table and the random-access search find the row by
        // it.
        g.SetText(r, kColParamName, hasDisplayName ? p.TextAt(cfgdoc::kParamDisplayName) : name);
        g.SetText(r, kColOriginalName, name);
        g.SetText(r, kColDescription, p.TextAt(cfgdoc::kParamDescription));
        g.SetText(r, kColUIType, p.TextAt(cfgdoc::kParamUIType));
        g.SetText(r, kColChip, p.TextAt(cfgdoc::kParamChip));
        g.SetText(r, kColAddress, p.TextAt(cfgdoc::kParamAddress));
        g.SetText(r, kColNbBytes, p.TextAt(cfgdoc::kParamNbBytes));
        g.SetText(r, kColLowLimit, p.TextAt(cfgdoc::kParamLowLimit));
        g.SetText(r, kColHighLimit, p.TextAt(cfgdoc::kParamHighLimit));
        if (wide) g.SetText(r, kColAsHexa, p.TextAt(cfgdoc::kParamAsHexa));
        // Only a document with a customer digest has protected rows. Then a row starts visible
        // only if its protection is "false", and one such row is enough to enable the grid.
        // Without a digest the protection cell is not filled.
        if (!m_win.hashFromXml.empty()) {
            g.SetText(r, kColProtection, protect);
            const bool shown = EqualsNoCase(protect, "false");
            g.Row(r).visible = shown;
            if (shown) g.setEnabled(true);
        }
    } else {
        const Step step = FindUpdateRow(p, name, slot, row);
        if (step != Step::Next) return step;
    }

    const auto value = ForParameter(name, [&] {
        const int kind = DecimalOf(p.TextAt(cfgdoc::kParamUIType), "UIType");
        return FormatParameterValue(kind, children, p.TextAt(cfgdoc::kParamAsHexa), data);
    });
    ParameterGrid& g = *m_model.Grid(static_cast<size_t>(slot));
    const size_t r = static_cast<size_t>(row);

    if (!m_initial) {
        // Letter case does not count, so 0x00ab over 0x00AB leaves the cell unmarked. The pending
        // table is set under the row's original name, since the document may use an older one.
        if (!EqualsNoCase(value.shown, g.Text(r, kColValueText))) {
            ChangeValueCell(g, r, value.shown);
            if (m_protocol == 1) m_win.pending.set(g.Text(r, kColOriginalName), value.data);
        }
        return Step::Next;
    }

    g.SetText(r, kColValueText, value.shown);
    // Under protocol 1 an element goes into the table only if it has fewer than kParamChildCount
    // children; a longer one gets its grid row alone.
    if (m_protocol == 1 && children < cfgdoc::kParamChildCount) {
        ForParameter(name, [&] {
            int32_t v;
            // With a controller known, the formatted data has to be hexadecimal. Offline the
            // document's own text decides: "True" is stored as 1 and "false" as 0 in any letter
            // case, and a value shown with 0x is read from the original data.
            if (!m_offline)
                v = HexAfterPrefix(value.data, "Data");
            else if (value.shown.rfind("0x", 0) == 0)
                v = HexAfterPrefix(data, "Data");
            else if (EqualsNoCase(data, "true"))
                v = 1;
            else if (EqualsNoCase(data, "false"))
                v = 0;
            else
                v = HexAfterPrefix(value.data, "Data");
            m_out.table.insertEntry(netStr2CppStr(name), netStr2CppStr(p.TextAt(cfgdoc::kParamDescription)),
                                    DecimalOf(p.TextAt(cfgdoc::kParamUIType), "UIType"),
                                    DecimalOf(p.TextAt(cfgdoc::kParamChip), "Chip"),
                                    HexAfterPrefix(p.TextAt(cfgdoc::kParamAddress), "Address"), v,
                                    DecimalOf(p.TextAt(cfgdoc::kParamNbBytes), "NbBytes"),
                                    HexAfterPrefix(p.TextAt(cfgdoc::kParamLowLimit), "LowLimit"),
                                    HexAfterPrefix(p.TextAt(cfgdoc::kParamHighLimit), "HighLimit"));
            return 0;
        });
    } else if (m_protocol == 2) {
        const uint16_t uid = wide ? ParseDecimal<uint16_t>(p.TextAt(cfgdoc::kParamUID)).value_or(0) : 0;
        // Three cases for a UID. If this load has already added it, the later value wins; if the
        // device knows it, the new value is queued, because the parse must not touch the device;
        // otherwise a new entry is made.
        if (HeadedParameter* added = m_out.headedAdded.Find(uid)) {
            added->set_Value(data);
        } else if (m_in.device.headed.Contains(uid)) {
            m_out.headedUpdates.push_back({uid, data});
        } else {
            // AsHexa is optional; the count is checked before its position is read.
            const bool asHexa = children > cfgdoc::kParamAsHexa && EqualsNoCase(p.TextAt(cfgdoc::kParamAsHexa), "yes");
            HeadedParameter hp;
            hp.Name = name;
            hp.Description = p.TextAt(cfgdoc::kParamDescription);
            hp.Length = ParseDecimal<uint16_t>(p.TextAt(cfgdoc::kParamNbBytes)).value_or(0);
            hp.ParamType = HeadedTypeOf(ParseDecimal<int>(p.TextAt(cfgdoc::kParamUIType)), hp.Length, asHexa);
            hp.set_Value(data);
            hp.AsHexa = asHexa;
            hp.UpToDate = true;
            hp.Protection = protect;
            // Without a controller nothing can report availability, so the entry is marked
            // available here.
            if (m_offline) hp.Available = true;
            m_out.headedAdded.Add(uid, hp);
            if (name == kCustomerPasswordHash) HashFromShownText(value.shown);
        }
    }
    return Step::Next;
}

// Update mode: the row a document parameter updates, found by name among
// the Parameters grids (with the renames of older documents and the Phy
// questions), or Skip / EndLoad.
Parse::Step Parse::FindUpdateRow(const ElementRow& p, const std::string& docName, int& slot, int& row) {
    using namespace pgrid;
    if (family::StrategyForLetter(m_in.device.controllerType).parametersReadOnly()) return Step::EndLoad;

    const bool hasDisplayName = p.HasDisplayName(cfgdoc::kParamDisplayName);
    const std::string display = hasDisplayName ? TrimBlanks(p.TextAt(cfgdoc::kParamDisplayName)) : "";
    std::string name = m_names.Map(docName);
    // Each name is replaced once, not repeatedly: Phy_X0 becomes Phy_X1 and stops there, although
    // Phy_X1 is itself a key. The second table shifts the names the other way.
    if (m_phyFirstAccepted) {
        static const std::map<std::string, std::string> first = {
            {"Phy_X0", "Phy_X1"}, {"Phy_X1", "Phy_Xn"}, {"Phy_Y0", "Phy_Y1"}, {"Phy_Y1", "Phy_Yn"}};
        if (auto it = first.find(name); it != first.end()) name = it->second;
    } else if (m_phySecondAccepted) {
        static const std::map<std::string, std::string> second = {
            {"Phy_X1", "Phy_X0"}, {"Phy_Xn", "Phy_X1"}, {"Phy_Y1", "Phy_Y0"}, {"Phy_Yn", "Phy_Y1"}};
        if (auto it = second.find(name); it != second.end()) name = it->second;
    }

    // The document's name and display name are each compared with both the original and the shown
    // name of a row. An empty display name is left out, or it would match empty cells.
    const auto matches = [&](const std::string& cell) { return cell == name || (!display.empty() && cell == display); };
    for (size_t i = 0; i < m_win.countTabsParams && i < kGridSlots; ++i) {
        const ParameterGrid* g = m_model.Grid(i);
        if (!g || g->name() == kUnknownGrid) continue;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            if (matches(g->Text(r, kColOriginalName)) || matches(g->Text(r, kColParamName))) {
                slot = static_cast<int>(i);
                row = static_cast<int>(r);
                // Leaves the current grid only. The search goes on through the remaining grids, so
                // if several hold a match, the last grid decides.
                break;
            }
        }
    }
    if (row >= 0) {
        m_win.selectedTab = static_cast<uint32_t>(slot);
        return Step::Next;
    }

    // The first Phy renaming: a document of older firmware names its sense
    // and drive channels Phy_X0/Phy_X1 and Phy_Y0/Phy_Y1.
    const auto findInCurrentTab = [&](const std::string& original) {
        // Looks only in the tab of the element's own group, which SelectGroup selected before, and
        // only at original names. The row becomes -1 if nothing is found.
        slot = static_cast<int>(m_win.selectedTab);
        const ParameterGrid* g = m_model.Grid(m_win.selectedTab);
        row = g ? g->FindRow(kColOriginalName, original) : -1;
    };
    // OK: the renaming holds for the rest of the document and this parameter
    // goes to the row of its new name; Cancel: the parameter is discarded.
    const auto accept = [&](const char* exists, const char* were, bool& accepted, const std::string& original) {
        if (!Ask("Parameter '" + docName + "' " + exists + ".\nParameters Phy_X0, Phy_X1, Phy_Y0 and Phy_Y1 " + were +
                 " respectively replaced by Phy_X1, Phy_Xn, Phy_Y1 and Phy_Yn.\nClick Ok to accept theses "
                 "changes.\nClick Cancel to discard parameter " +
                 docName))
            return false;
        // Set through the reference, so later names are shifted by the tables above and found
        // without another question. After OK for Phy_X0, which goes to the row Phy_X1, a following
        // Phy_X1 is looked up as Phy_Xn.
        accepted = true;
        findInCurrentTab(original);
        return true;
    };
    if (!m_phyFirstAccepted && (name == "Phy_X0" || docName == "Phy_Y0")) {
        if (!accept("does no longer exist", "are", m_phyFirstAccepted, name == "Phy_X0" ? "Phy_X1" : "Phy_Y1"))
            return Step::Skip;
    } else if (!m_phySecondAccepted && (name == "Phy_Xn" || docName == "Phy_Yn")) {
        if (!accept("does not exist", "were", m_phySecondAccepted, name == "Phy_Xn" ? "Phy_X1" : "Phy_Y1"))
            return Step::Skip;
        // Phy_X1 of the document was already written to the row Phy_X1 when Phy_Xn raises the
        // question. If those values are A and B, A moves to the row above and the caller then
        // writes B over the row Phy_X1. Row 0 has no row above, and -1 means no row was found.
        if (row > 0) {
            ParameterGrid& g = *m_model.Grid(static_cast<size_t>(slot));
            g.SetText(static_cast<size_t>(row) - 1, kColValueText, g.Text(static_cast<size_t>(row), kColValueText));
        }
    }
    // An accepted renaming may still find no row; the parameter is then treated as missing like
    // any other.
    if (row >= 0) return Step::Next;

    if (!HiddenByProtection(p.TextAt(cfgdoc::kParamProtect), m_win.passwordValid, m_win.rootMode))
        WarnMissing(display.empty() ? docName : display);
    return Step::Skip;
}

void Parse::LoadRandomSection(const std::vector<ElementRow>& section) {
    using namespace pgrid;
    // The same test as the two skips in the loop below, so the list gets at least as many entries
    // as the loop can fill.
    const auto counts = [](const ElementRow& p) {
        return p.FirstChildIsGroup() && !cfgdoc::IsIgnoredRandomGroup(p.TextAt(cfgdoc::kRandomGroup));
    };
    std::vector<RandomAccessParameter>& entries = m_out.randoms;
    // The list decides the mode for this section. A filled list is updated; an empty one is built
    // under protocol 1 only, and otherwise no rows are added.
    if (!entries.empty()) {
        m_initial = false;
    } else if (m_protocol == 1) {
        m_initial = true;
        size_t slots = 0;
        for (const ElementRow& p : section)
            if (counts(p)) ++slots;
        entries = std::vector<RandomAccessParameter>(slots);
        m_out.randomsReplaced = true;
        m_win.rndAddList.clear();
    } else {
        m_initial = false;
    }

    // List position of the next accepted entry, also written into the row's index cell so that an
    // edit can find its entry.
    size_t next = 0;
    // Number of visible rows, needed at the end to decide whether the last group keeps its tab.
    size_t counted = 0;
    int lastTab = -1;
    for (const ElementRow& p : section) {
        if (!p.FirstChildIsGroup()) {
            WarnNoGroup();
            continue;
        }
        const std::string group = p.TextAt(cfgdoc::kRandomGroup);
        if (cfgdoc::IsIgnoredRandomGroup(group)) continue;
        RequireChildren(p, kRandomMinChildren, cfgdoc::kRandomName);

        const size_t tab = SelectGroup(group, GridKind::RandomAccessParameters);
        lastTab = static_cast<int>(tab);
        const std::string name = TrimBlanks(p.TextAt(cfgdoc::kRandomName));
        const bool hasDisplayName = p.HasDisplayName(cfgdoc::kRandomDisplayName);
        const std::string displayName = hasDisplayName ? p.TextAt(cfgdoc::kRandomDisplayName) : "";
        const std::string data = p.TextAt(cfgdoc::kRandomData);
        const std::string uiType = p.TextAt(cfgdoc::kRandomUIType);

        ParameterGrid* g = nullptr;
        size_t r = 0;
        std::optional<size_t> index;
        if (m_initial) {
            g = m_model.Grid(tab);
            r = g->AddRow();
            g->SetText(r, kColSubGroup, p.TextAt(cfgdoc::kRandomSubGroup));
            g->SetText(r, kColParamName, hasDisplayName ? displayName : name);
            g->SetText(r, kColOriginalName, name);
            g->SetText(r, kColDescription, p.TextAt(cfgdoc::kRandomDescription));
            g->SetText(r, kColUIType, uiType);
            g->SetText(r, kColAddress, p.TextAt(cfgdoc::kRandomAddress));
            g->SetText(r, kColNbBytes, p.TextAt(cfgdoc::kRandomNbBytes));
            g->SetText(r, kColIndex, std::to_string(next));
            if (!m_win.hashFromXml.empty()) {
                const std::string protect = p.TextAt(cfgdoc::kRandomProtect);
                g->SetText(r, kColProtection, protect);
                const bool shown = EqualsNoCase(protect, "false");
                g->Row(r).visible = shown;
                if (shown) {
                    ++counted;
                    g->setEnabled(true);
                }
            }
        } else {
            // Searches all slots, parameter grids included, and stops at the first grid holding
            // the original name.
            for (size_t i = 0; i < kGridSlots && !g; ++i) {
                ParameterGrid* candidate = m_model.Grid(i);
                if (!candidate) continue;
                const int found = candidate->FindRow(kColOriginalName, name);
                if (found >= 0) {
                    g = candidate;
                    r = static_cast<size_t>(found);
                }
            }
            if (!g) {
                if (!HiddenByProtection(p.TextAt(cfgdoc::kRandomProtect), m_win.passwordValid, m_win.rootMode))
                    WarnMissing(hasDisplayName ? displayName : name);
                continue;
            }
            // A refused row has an empty index cell, which does not parse, so index stays unset
            // and no list entry is changed for it.
            if (m_protocol == 1 && g->HasColumn(kColIndex))
                if (const auto i = ParseDecimal<uint32_t>(g->Text(r, kColIndex))) index = *i;
            if (g->Row(r).visible) ++counted;
        }

        const int kind = ForParameter(name, [&] { return DecimalOf(uiType, "UIType"); });
        const std::string shown = ForParameter(name, [&] { return FormatRandomValue(kind, m_protocol, data); });

        if (m_initial) {
            // An unreadable size counts as 0. For kinds 0 and 1 a size of 3 is refused and 4
            // accepted; for kind 4 a size of 7 is refused and 8 accepted.
            const auto nbBytes = ParseDecimal<uint16_t>(p.TextAt(cfgdoc::kRandomNbBytes)).value_or(0);
            std::string refusal;
            if ((kind == 0 || kind == 1) && nbBytes % 2 != 0)
                refusal = "Parameter '" + name + "' is an Hex. Its 'NbBytes' must be even, not odd.";
            else if (kind == 4 && nbBytes < 8)
                refusal = "Parameter '" + name + "' is a String. Its 'NbBytes' must be at least 8";
            if (!refusal.empty()) {
                Warn(refusal, kDiscardedCaption, plat::Icon::Error);
                // The row stays for the user to see, but it has no list entry:
                // without an index and read-only, an edit cannot reach the
                // entry of another parameter.
                g->SetText(r, kColIndex, "");
                g->Row(r).readOnly = true;
                // next is not advanced here. If the second of three elements is refused, the third
                // gets index 1, and the last entry of the list keeps its default content.
                continue;
            }
            const uint32_t address =
                ForParameter(name, [&] { return UHexAfterPrefix(p.TextAt(cfgdoc::kRandomAddress), "Address"); });
            entries.at(next) = RandomAccessParameter(name, p.TextAt(cfgdoc::kRandomDescription), group,
                                                     p.TextAt(cfgdoc::kRandomSubGroup), address,
                                                     static_cast<uint16_t>(kind), nbBytes, data);
            m_out.randomsReplaced = true;
            g->SetText(r, kColValueText, shown);
            ++next;
            if (name == kCustomerPasswordHash) HashFromShownText(shown);
        } else if (shown != g->Text(r, kColValueText)) {
            // A new customer digest replaces the old one and withdraws the unlocked state, which
            // was earned with the former digest.
            if (name == kCustomerPasswordHash) {
                HashFromShownText(shown);
                m_win.passwordValid = false;
            }
            if (index && *index < entries.size()) {
                // The entry takes the Data text, the form the controller
                // codec writes (a boolean's shown "True" would be written
                // as false).
                entries[*index].set_Value(data);
                // Marks the entry as differing from the controller; the flag after it makes sure
                // the changed list is written back to the device.
                entries[*index].set_UpToDate(false);
                m_out.randomsReplaced = true;
            }
            ChangeValueCell(*g, r, shown);
        }
    }
    // Removes the page of the last group only. Its grid stays in the slot, and SelectGroup or
    // ShowRows can give it a page again.
    if (counted == 0 && lastTab >= 0) m_model.RemoveTab(static_cast<size_t>(lastTab));
}

}  // namespace

// Works on copies of the table, the list and the window. A failure inside the parse does not leave
// as an exception: it is kept in out.error next to everything built up to that point, so the
// caller can show the partial result before it reports the error.
LoadResult ParseDocument(const LoadInput& in, const std::vector<bool>& answers) {
    LoadResult out;
    out.table = in.device.table;
    out.randoms = in.device.randoms;
    out.window = in.window;
    try {
        Parse(in, answers, out).Run();
    } catch (const QuestionPending&) {
        // out.question names it.
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

void ShowRows(pgrid::ParameterWindowModel& window, const std::vector<std::string>& rndAddList, bool protocol2,
              const std::function<bool(uint16_t uid)>& available, bool internalLevel, bool advancedLevel) {
    using namespace pgrid;
    for (size_t slot = 0; slot < kGridSlots; ++slot) {
        ParameterGrid* g = window.Grid(slot);
        // Slots are filled from the front, so the first empty one ends the search.
        if (!g) break;
        size_t visible = 0;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            GridRow& row = g->Row(r);
            const std::string& protection = g->Text(r, kColProtection);
            // This comes before the protection test: under protocol 2 a row without an available
            // parameter stays hidden even at the internal level.
            if (protocol2 && g->HasColumn(kColUID)) {
                const auto uid = ParseDecimal<uint16_t>(g->Text(r, kColUID));
                if (!uid || !available(*uid)) {
                    row.visible = false;
                    continue;
                }
            }
            if (internalLevel) {
                row.visible = true;
                g->Cell(r, kColParamName).toolTip = g->Text(r, kColDescription);
            } else if (advancedLevel) {
                // Adds rows and hides none: those with protection "true" appear and the others
                // keep their state. Only the lowest level, in the branch below, hides rows again,
                // showing just those with "false".
                if (EqualsNoCase(protection, "true")) row.visible = true;
            } else {
                row.visible = EqualsNoCase(protection, "false");
            }
            if (row.visible) ++visible;
        }
        // A grid without visible rows gets no page here, and a page it already has is left alone.
        if (visible == 0) continue;

        g->setEnabled(true);
        // The page may have been removed while the grid stayed in its slot; it is then made again
        // under the grid's name, and the block below enables it and links it to the slot.
        int t = window.FindTab(g->name());
        if (t < 0) {
            // A random-access grid's page keeps its section's tag, whether
            // the loader or the editor made the group.
            bool random = g->kind() == GridKind::RandomAccessParameters;
            for (const auto& added : rndAddList) random = random || added == g->name();
            t = static_cast<int>(window.AddTab(g->name(), random ? kTagRandom : kTagLegacy, false));
        }
        window.SelectTab(static_cast<size_t>(t));
        TabPage& page = window.Tab(static_cast<size_t>(t));
        if (!page.enabled) {
            page.enabled = true;
            page.grid = static_cast<int>(slot);
        }
    }
    // Done once all visibility is settled, in a loop of its own that also covers the grids passed
    // over above.
    for (size_t slot = 0; slot < kGridSlots; ++slot)
        if (ParameterGrid* g = window.Grid(slot)) g->RecolourRows();
}

}  // namespace loader
