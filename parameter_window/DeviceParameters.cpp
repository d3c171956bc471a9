#include "parameter_window/DeviceParameters.h"

#include <cctype>
#include <iterator>
#include <optional>

#include <pugixml.hpp>

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/Helpers.h"
#include "parameters/NumberText.h"
#include "parameter_window/LoaderValues.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"

using cfgdoc::ElementAt;
using cfgdoc::ElementCount;
using cfgdoc::TextAt;
using loader::ValueTextError;
using pgrid::GridKind;
using pgrid::ParameterGrid;

namespace {

constexpr const char* kNoMoreInfo = "No more info about firmware";
constexpr const char* kCustomerPasswordHash = "CustomerPasswordHash";
constexpr const char* kDiscardedCaption = "Brisvane Warning: Parameter discarded";
constexpr const char* kNameChangedCaption = "Brisvane Warning: Parameters name changed";
constexpr const char* kUnknownGrid = "Unknown";

// Children of a Parameter the loader needs before it reads by position.
constexpr size_t kParamMinChildren = cfgdoc::kParamRequiredChildren;     // 12
constexpr size_t kRandomMinChildren = cfgdoc::kRandomRequiredChildren;   // 9

std::string ElementName(const pugi::xml_node& n) {
    return n ? n.name() : "";
}

bool FirstChildIsGroup(const pugi::xml_node& p) {
    return ElementName(ElementAt(p, 0)) == "Group";
}

// A DisplayName child at its position that holds a name. Writers put an
// empty DisplayName where a parameter has none, so an empty one means the
// Name is shown.
bool HasDisplayName(const pugi::xml_node& p, size_t position) {
    const pugi::xml_node n = ElementAt(p, position);
    return ElementName(n) == "DisplayName" && !TrimBlanks(cfgdoc::InnerText(n)).empty();
}

void WarnNoGroup() {
    plat::prompts().Show("Corrupted XML! Group is not defined for at least one of the parameters.",
                         "Warning: Corrupted file", plat::Icon::Warning);
}

void WarnMissing(const std::string& shownName) {
    plat::prompts().Show("Parameter '" + shownName + "' does not exist. Parameter is discarded.", kDiscardedCaption,
                         plat::Icon::Warning);
}

// A document parameter that is not in the model: left out silently when
// the user could not see it anyway.
bool HiddenByProtection(const std::string& protect, bool passwordValid, bool rootMode) {
    const auto level = cfgdoc::ParseProtection(protect);
    return (level == cfgdoc::Protection::Customer && !passwordValid) ||
           (level == cfgdoc::Protection::Internal && !rootMode);
}

// An element too short for the positions the loader reads.
void RequireChildren(const pugi::xml_node& p, size_t n, size_t nameIndex) {
    if (ElementCount(p) < n)
        throw ValueTextError("Parameter '" + TrimBlanks(TextAt(p, nameIndex)) + "' has fewer than " +
                             std::to_string(n) + " children.");
}

// Runs a value rule; its error names the parameter.
template <class Fn>
auto ForParameter(const std::string& name, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const ValueTextError& e) {
        throw ValueTextError("Parameter '" + name + "': " + e.what());
    }
}

}  // namespace

// ---- Errors ----------------------------------------------------------------------

LoadXmlError::LoadXmlError(const std::string& innerMessage, std::exception_ptr inner)
    : std::runtime_error(kLoadXmlFailedText + innerMessage), m_innerMessage(innerMessage), m_inner(std::move(inner)) {}

// ---- Construction ----------------------------------------------------------------

// What one load decides and remembers.
struct DeviceParameters::LoadState {
    bool offline = false;
    bool touchAttached = false;
    bool initial = true;
    int protocol = 0;
    // The Phy replacement questions answered OK during this load.
    bool phyFirstAccepted = false;
    bool phySecondAccepted = false;
    cfgdoc::DocumentNameMap names;
};

DeviceParameters::DeviceParameters(BrisvaneDevice& device) : m_BrisvaneDevice(device) {
    m_Window.title = kParameterWindowTitle;
    m_Window.SetSortHook([this] { dataGridView_RefreshAlternateRows(); });
    m_Window.FreshSlots();
    m_BrisvaneDevice.clearParameters();
    m_ParametersTemp = m_BrisvaneDevice.m_Parameters;
}

DeviceParameters::~DeviceParameters() = default;

void DeviceParameters::Dispose(bool disposing) {
    if (disposing) m_ParametersTemp.clear();
}

void DeviceParameters::Dispose() {
    Dispose(true);
}

// ---- Loader ----------------------------------------------------------------------

void DeviceParameters::LoadXML(std::istream* p_XMLStream) {
    LoadXML(p_XMLStream, "");
}

void DeviceParameters::LoadXML(std::istream* p_XMLStream, const std::string& p_AuthenticationHash) {
    if (!p_XMLStream) return;
    try {
        Load(*p_XMLStream, p_AuthenticationHash);
    } catch (const std::exception& e) {
        // What was built up to the failure stays shown.
        LoadXmlError error(e.what(), std::current_exception());
        m_EventModelChanged.Raise(this);
        throw error;
    }
    m_EventModelChanged.Raise(this);
}

void DeviceParameters::Load(std::istream& stream, const std::string& expectedHash) {
    BrisvaneDevice& dev = m_BrisvaneDevice;
    LoadState s;
    bool updateFlag = false;

    std::string bytes;
    bool readable = !stream.fail();
    if (readable) {
        stream.seekg(0, std::ios::beg);
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        readable = !stream.bad();
    }
    if (!readable) {
        plat::prompts().Show("File not found", "");
        dev.m_Parameters.create_default_config();
    } else {
        const auto doc = cfgdoc::ConfigDocument::Parse(bytes);
        if (!doc.HasFirmwareName()) throw cfgdoc::DocumentError("FirmwareName not defined");
        const pugi::xml_node header = doc.Header();
        const std::string firmwareName = cfgdoc::InnerText(ElementAt(header, 0));

        // Which kind of load: a document describing a controller that is not
        // there, the first load for a protocol-1 controller, or an update of
        // the model already loaded for it. Protocol-2 controllers take their
        // parameters from the controller itself.
        s.touchAttached = dev.m_HidTouch.isDeviceAttached();
        s.offline = dev.get_firmwareId() == 0 && !s.touchAttached;
        if (!s.offline) {
            if (dev.get_ProtocolVersion() != 1) return;
            s.initial = dev.m_Parameters.isEmpty();
        }

        if (s.initial) {
            m_Window.FreshSlots();
            m_Window.RemoveAllTabs();
            m_CountTabsParams = 0;
            m_Window.title = std::string(kParameterWindowTitle) + " - " + firmwareName;
            if (s.offline) {
                const auto parts = cfgdoc::ParseFirmwareName(firmwareName);
                if (!parts) throw ValueTextError("The FirmwareName text is too short to name a firmware version.");
                const char family = parts->family;
                const std::string code = family == 'T' ? "1" : family == 'S' ? "2" : family == 'U' ? "3" : "X";
                const std::string hex = std::string(1, parts->major) + parts->minor + parts->build + code + "000";
                bool allHex = true;
                for (char c : hex) allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
                const uint32_t id = allHex ? ParseHex<uint32_t>(hex).value_or(0) : 0;
                dev.set_ControllerType(std::string(1, family));
                dev.set_FWVersion(std::string(1, parts->major) + "." + parts->minor + "." + parts->build);
                dev.set_SVNRevision(0);
                dev.set_firmwareId(id);
                dev.set_ProtocolVersion(parts->major == '2' && (parts->minor == '3' || parts->minor == '5') ? 2 : 1);
            }
        }
        s.protocol = dev.get_ProtocolVersion();

        ReadHeader(header, s, expectedHash);

        if (const pugi::xml_node params = doc.ParametersSection()) {
            if (s.touchAttached && s.protocol == 1 && doc.HasProtocol2Layout()) {
                plat::prompts().Show(cfgdoc::kMsgNeedsConversion, "File conversion needed", plat::Icon::Information);
                throw std::exception();
            }
            if (!LoadParametersSection(params, s)) return;
        }
        m_Window.Control("button_saveFile").enabled = true;
        m_Window.Control("button_loadXML").enabled = true;

        updateFlag = !s.initial;
        const pugi::xml_node randoms = doc.RandomSection();
        if ((s.protocol == 1 || !s.touchAttached) && randoms) {
            LoadRandomSection(randoms, s);
            updateFlag = !s.initial;
        }
    }

    if (updateFlag) {
        if (m_RootMode)
            ShowAllParameters(true);
        else if (m_PasswordValid)
            ShowAllParameters(false);
    }
    m_Window.SelectTab(0);
    m_SelectedTab = m_Window.selectedTab() < 0 ? 0 : static_cast<uint32_t>(m_Window.selectedTab());
    dataGridView_RefreshAlternateRows();
}

void DeviceParameters::ReadHeader(const pugi::xml_node& header, LoadState& s, const std::string& expectedHash) {
    const size_t n = ElementCount(header);
    size_t i = 1;
    const auto nameAt = [&](size_t k) { return k < n ? ElementName(ElementAt(header, k)) : std::string(); };

    if (nameAt(i) == cfgdoc::kMoreInfo) {
        if (s.initial) m_BrisvaneDevice.set_FW_MoreInfo(cfgdoc::InnerText(ElementAt(header, i)));
        ++i;
    } else if (n > 1) {
        m_Window.toolTip = kNoMoreInfo;
    }
    if (nameAt(i) == cfgdoc::kHash) {
        TakeDocumentHash(cfgdoc::InnerText(ElementAt(header, i)));
        ++i;
    } else if (s.initial) {
        // A document loaded anew without a customer digest has none: the
        // previous document's digest must not unlock its rows.
        m_HashFromXML.clear();
    }
    if (nameAt(i) == cfgdoc::kGuiVersion) ++i;
    if (nameAt(i) == cfgdoc::kAuthenticationHash) {
        const std::string text = cfgdoc::InnerText(ElementAt(header, i));
        if (!expectedHash.empty() && !EqualsNoCase(text, expectedHash))
            throw cfgdoc::DocumentError("Wrong password.");
    }
}

void DeviceParameters::TakeDocumentHash(const std::string& text) {
    m_HashFromXML = AsciiUpper(text);
    if (m_PasswordValid || (m_RootHash.empty() && m_HashFromUser.empty())) return;
    const std::string root = plat::settings().GetOr(kRootPasswordDigestSetting, "");
    if (!m_RootHash.empty() && !root.empty() && EqualsNoCase(m_RootHash, root)) {
        m_PasswordValid = true;
        m_RootMode = true;
        m_EventPasswordValid.Raise(this);
        m_EventRootValid.Raise(this);
    } else if (!m_HashFromUser.empty() && EqualsNoCase(m_HashFromUser, m_HashFromXML)) {
        m_PasswordValid = true;
        m_EventPasswordValid.Raise(this);
    }
}

size_t DeviceParameters::SelectGroup(const std::string& group, GridKind kind) {
    int t = m_Window.FindTab(group);
    if (t < 0) t = static_cast<int>(m_Window.AddTab(group, pgrid::TagOf(kind)));
    const size_t tab = static_cast<size_t>(t);
    m_Window.SelectTab(tab);
    m_SelectedTab = static_cast<uint32_t>(tab);
    if (!m_Window.Grid(tab)) {
        m_Window.CreateGrid(tab, group, kind);
        m_Window.Tab(tab).grid = t;
        if (kind == GridKind::LegacyParameters) ++m_CountTabsParams;
    } else if (m_Window.Tab(tab).grid < 0 && EqualsNoCase(m_Window.Grid(tab)->name(), group)) {
        // The page of a grid whose page was removed earlier: the grid goes
        // back into it.
        m_Window.Tab(tab).grid = t;
    }
    return tab;
}

void DeviceParameters::HashFromShownText(const std::string& shown) {
    if (shown.size() < 2) throw ValueTextError("The CustomerPasswordHash value is too short to hold a digest.");
    m_HashFromXML = AsciiUpper(shown.substr(2));
}

void DeviceParameters::ChangeValueCell(ParameterGrid& g, size_t row, const std::string& shown) {
    auto& cell = g.Cell(row, pgrid::kColValueText);
    cell.text = shown;
    cell.bold = true;
    cell.toolTip = pgrid::kNotUpToDate;
}

// Returns false when the load ends here.
bool DeviceParameters::LoadParametersSection(const pugi::xml_node& section, LoadState& s) {
    for (const pugi::xml_node p : section.children()) {
        if (p.type() != pugi::node_element) continue;
        if (LoadParameter(p, s) == Step::EndLoad) return false;
    }
    BrisvaneDevice& dev = m_BrisvaneDevice;
    if (s.protocol == 1) {
        dev.m_Parameters.create_label_vector_map();
        if (s.initial) {
            m_ParametersTemp = dev.m_Parameters;
            m_ParametersTemp.create_label_vector_map();
        }
    }
    m_Window.SelectTab(0);
    return true;
}

DeviceParameters::Step DeviceParameters::LoadParameter(const pugi::xml_node& p, LoadState& s) {
    using namespace pgrid;
    BrisvaneDevice& dev = m_BrisvaneDevice;
    if (!FirstChildIsGroup(p)) {
        WarnNoGroup();
        return Step::Skip;
    }
    RequireChildren(p, kParamMinChildren, cfgdoc::kParamName);
    const size_t children = ElementCount(p);
    const std::string name = TrimBlanks(TextAt(p, cfgdoc::kParamName));
    const bool hasDisplayName = HasDisplayName(p, cfgdoc::kParamDisplayName);
    const bool wide = children > cfgdoc::kParamUID;   // AsHexa and UID present
    const std::string data = TextAt(p, cfgdoc::kParamData);
    const std::string protect = TextAt(p, cfgdoc::kParamProtect);

    SelectGroup(TextAt(p, cfgdoc::kParamGroup), GridKind::LegacyParameters);

    int slot = static_cast<int>(m_SelectedTab);
    int row = -1;
    if (s.initial) {
        ParameterGrid& g = *m_Window.Grid(static_cast<size_t>(slot));
        row = static_cast<int>(g.AddRow());
        const size_t r = static_cast<size_t>(row);
        const std::string uid = wide ? std::to_string(ParseDecimal<uint16_t>(TextAt(p, cfgdoc::kParamUID)).value_or(0)) : "0";
        g.SetText(r, kColUID, uid);
        g.SetText(r, kColSubGroup, TextAt(p, cfgdoc::kParamSubGroup));
        g.SetText(r, kColParamName, hasDisplayName ? TextAt(p, cfgdoc::kParamDisplayName) : name);
        g.SetText(r, kColOriginalName, name);
        g.SetText(r, kColDescription, TextAt(p, cfgdoc::kParamDescription));
        g.SetText(r, kColUIType, TextAt(p, cfgdoc::kParamUIType));
        g.SetText(r, kColChip, TextAt(p, cfgdoc::kParamChip));
        g.SetText(r, kColAddress, TextAt(p, cfgdoc::kParamAddress));
        g.SetText(r, kColNbBytes, TextAt(p, cfgdoc::kParamNbBytes));
        g.SetText(r, kColLowLimit, TextAt(p, cfgdoc::kParamLowLimit));
        g.SetText(r, kColHighLimit, TextAt(p, cfgdoc::kParamHighLimit));
        if (wide) g.SetText(r, kColAsHexa, TextAt(p, cfgdoc::kParamAsHexa));
        if (!m_HashFromXML.empty()) {
            g.SetText(r, kColProtection, protect);
            const bool shown = EqualsNoCase(protect, "false");
            g.Row(r).visible = shown;
            if (shown) g.setEnabled(true);
        }
    } else {
        const Step step = FindUpdateRow(p, s, name, slot, row);
        if (step != Step::Next) return step;
    }

    const auto value = ForParameter(name, [&] {
        const int kind = loader::DecimalOf(TextAt(p, cfgdoc::kParamUIType), "UIType");
        return loader::FormatParameterValue(kind, children, TextAt(p, cfgdoc::kParamAsHexa), data);
    });
    ParameterGrid& g = *m_Window.Grid(static_cast<size_t>(slot));
    const size_t r = static_cast<size_t>(row);

    if (!s.initial) {
        if (!EqualsNoCase(value.shown, g.Text(r, kColValueText))) {
            ChangeValueCell(g, r, value.shown);
            if (s.protocol == 1) m_ParametersTemp.set(g.Text(r, kColOriginalName), value.data);
        }
        return Step::Next;
    }

    g.SetText(r, kColValueText, value.shown);
    if (s.protocol == 1 && children < cfgdoc::kParamChildCount) {
        ForParameter(name, [&] {
            int32_t v;
            if (!s.offline)
                v = loader::HexAfterPrefix(value.data, "Data");
            else if (value.shown.rfind("0x", 0) == 0)
                v = loader::HexAfterPrefix(data, "Data");
            else if (EqualsNoCase(data, "true"))
                v = 1;
            else if (EqualsNoCase(data, "false"))
                v = 0;
            else
                v = loader::HexAfterPrefix(value.data, "Data");
            dev.m_Parameters.insertEntry(netStr2CppStr(name), netStr2CppStr(TextAt(p, cfgdoc::kParamDescription)),
                                         loader::DecimalOf(TextAt(p, cfgdoc::kParamUIType), "UIType"),
                                         loader::DecimalOf(TextAt(p, cfgdoc::kParamChip), "Chip"),
                                         loader::HexAfterPrefix(TextAt(p, cfgdoc::kParamAddress), "Address"), v,
                                         loader::DecimalOf(TextAt(p, cfgdoc::kParamNbBytes), "NbBytes"),
                                         loader::HexAfterPrefix(TextAt(p, cfgdoc::kParamLowLimit), "LowLimit"),
                                         loader::HexAfterPrefix(TextAt(p, cfgdoc::kParamHighLimit), "HighLimit"));
            return 0;
        });
    } else if (s.protocol == 2) {
        const uint16_t uid = wide ? ParseDecimal<uint16_t>(TextAt(p, cfgdoc::kParamUID)).value_or(0) : 0;
        HeadedParameters& list = dev.m_HeadedParameters;
        if (HeadedParameter* known = list.Find(uid)) {
            known->set_Value(data);
        } else {
            const bool asHexa = children > cfgdoc::kParamAsHexa && EqualsNoCase(TextAt(p, cfgdoc::kParamAsHexa), "yes");
            HeadedParameter hp;
            hp.Name = name;
            hp.Description = TextAt(p, cfgdoc::kParamDescription);
            hp.Length = ParseDecimal<uint16_t>(TextAt(p, cfgdoc::kParamNbBytes)).value_or(0);
            hp.ParamType = loader::HeadedTypeOf(ParseDecimal<int>(TextAt(p, cfgdoc::kParamUIType)), hp.Length, asHexa);
            hp.set_Value(data);
            hp.AsHexa = asHexa;
            hp.UpToDate = true;
            hp.Protection = protect;
            if (s.offline) hp.Available = true;
            list.Add(uid, hp);
            if (name == kCustomerPasswordHash) HashFromShownText(value.shown);
        }
    }
    return Step::Next;
}

// Update mode: the row a document parameter updates, found by name among
// the Parameters grids (with the renames of older documents and the Phy
// questions), or Skip / EndLoad.
DeviceParameters::Step DeviceParameters::FindUpdateRow(const pugi::xml_node& p, LoadState& s,
                                                       const std::string& docName, int& slot, int& row) {
    using namespace pgrid;
    if (m_BrisvaneDevice.get_ControllerType() == "R") return Step::EndLoad;

    const bool hasDisplayName = HasDisplayName(p, cfgdoc::kParamDisplayName);
    const std::string display = hasDisplayName ? TrimBlanks(TextAt(p, cfgdoc::kParamDisplayName)) : "";
    std::string name = s.names.Map(docName);
    if (s.phyFirstAccepted) {
        static const std::map<std::string, std::string> first = {
            {"Phy_X0", "Phy_X1"}, {"Phy_X1", "Phy_Xn"}, {"Phy_Y0", "Phy_Y1"}, {"Phy_Y1", "Phy_Yn"}};
        if (auto it = first.find(name); it != first.end()) name = it->second;
    } else if (s.phySecondAccepted) {
        static const std::map<std::string, std::string> second = {
            {"Phy_X1", "Phy_X0"}, {"Phy_Xn", "Phy_X1"}, {"Phy_Y1", "Phy_Y0"}, {"Phy_Yn", "Phy_Y1"}};
        if (auto it = second.find(name); it != second.end()) name = it->second;
    }

    const auto matches = [&](const std::string& cell) {
        return cell == name || (!display.empty() && cell == display);
    };
    for (size_t i = 0; i < m_CountTabsParams && i < kGridSlots; ++i) {
        const ParameterGrid* g = m_Window.Grid(i);
        if (!g || g->name() == kUnknownGrid) continue;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            if (matches(g->Text(r, kColOriginalName)) || matches(g->Text(r, kColParamName))) {
                slot = static_cast<int>(i);
                row = static_cast<int>(r);
                break;
            }
        }
    }
    if (row >= 0) {
        m_SelectedTab = static_cast<uint32_t>(slot);
        return Step::Next;
    }

    // The first Phy renaming: a document of older firmware names its sense
    // and drive channels Phy_X0/Phy_X1 and Phy_Y0/Phy_Y1.
    const auto ask = [&](const std::string& text) {
        plat::MessageBoxRequest q;
        q.caption = kNameChangedCaption;
        q.text = text;
        q.icon = plat::Icon::Question;
        q.buttons = plat::Buttons::OkCancel;
        return plat::prompts().MessageBox(q) == plat::Answer::Ok;
    };
    const auto findInCurrentTab = [&](const std::string& original) {
        slot = static_cast<int>(m_SelectedTab);
        const ParameterGrid* g = m_Window.Grid(m_SelectedTab);
        row = g ? g->FindRow(kColOriginalName, original) : -1;
    };
    if (!s.phyFirstAccepted && (name == "Phy_X0" || docName == "Phy_Y0")) {
        if (!ask("Parameter '" + docName +
                 "' does no longer exist.\nParameters Phy_X0, Phy_X1, Phy_Y0 and Phy_Y1 are respectively replaced by "
                 "Phy_X1, Phy_Xn, Phy_Y1 and Phy_Yn.\nClick Ok to accept theses changes.\nClick Cancel to discard "
                 "parameter " + docName))
            return Step::Skip;
        s.phyFirstAccepted = true;
        findInCurrentTab(name == "Phy_X0" ? "Phy_X1" : "Phy_Y1");
    } else if (!s.phySecondAccepted && (name == "Phy_Xn" || docName == "Phy_Yn")) {
        if (!ask("Parameter '" + docName +
                 "' does not exist.\nParameters Phy_X0, Phy_X1, Phy_Y0 and Phy_Y1 were respectively replaced by "
                 "Phy_X1, Phy_Xn, Phy_Y1 and Phy_Yn.\nClick Ok to accept theses changes.\nClick Cancel to discard "
                 "parameter " + docName))
            return Step::Skip;
        s.phySecondAccepted = true;
        findInCurrentTab(name == "Phy_Xn" ? "Phy_X1" : "Phy_Y1");
        if (row > 0) {
            ParameterGrid& g = *m_Window.Grid(static_cast<size_t>(slot));
            g.SetText(static_cast<size_t>(row) - 1, kColValueText, g.Text(static_cast<size_t>(row), kColValueText));
        }
    }
    if (row >= 0) return Step::Next;

    if (!HiddenByProtection(TextAt(p, cfgdoc::kParamProtect), m_PasswordValid, m_RootMode))
        WarnMissing(display.empty() ? docName : display);
    return Step::Skip;
}

void DeviceParameters::LoadRandomSection(const pugi::xml_node& section, LoadState& s) {
    using namespace pgrid;
    BrisvaneDevice& dev = m_BrisvaneDevice;
    const auto counts = [](const pugi::xml_node& p) {
        return p.type() == pugi::node_element && FirstChildIsGroup(p) &&
               !cfgdoc::IsIgnoredRandomGroup(TextAt(p, cfgdoc::kRandomGroup));
    };
    if (!dev.get_RandomAccessParameters().empty()) {
        s.initial = false;
    } else if (s.protocol == 1) {
        s.initial = true;
        size_t slots = 0;
        for (const pugi::xml_node p : section.children())
            if (counts(p)) ++slots;
        dev.set_RandomAccessParameters(std::vector<RandomAccessParameter>(slots));
        m_RndAddParametersList.clear();
    } else {
        s.initial = false;
    }

    size_t next = 0;
    size_t counted = 0;
    int lastTab = -1;
    for (const pugi::xml_node p : section.children()) {
        if (p.type() != pugi::node_element) continue;
        if (!FirstChildIsGroup(p)) {
            WarnNoGroup();
            continue;
        }
        const std::string group = TextAt(p, cfgdoc::kRandomGroup);
        if (cfgdoc::IsIgnoredRandomGroup(group)) continue;
        RequireChildren(p, kRandomMinChildren, cfgdoc::kRandomName);

        const size_t tab = SelectGroup(group, GridKind::RandomAccessParameters);
        lastTab = static_cast<int>(tab);
        const std::string name = TrimBlanks(TextAt(p, cfgdoc::kRandomName));
        const bool hasDisplayName = HasDisplayName(p, cfgdoc::kRandomDisplayName);
        const std::string displayName = hasDisplayName ? TextAt(p, cfgdoc::kRandomDisplayName) : "";
        const std::string data = TextAt(p, cfgdoc::kRandomData);
        const std::string uiType = TextAt(p, cfgdoc::kRandomUIType);

        ParameterGrid* g = nullptr;
        size_t r = 0;
        std::optional<size_t> index;
        if (s.initial) {
            g = m_Window.Grid(tab);
            r = g->AddRow();
            g->SetText(r, kColSubGroup, TextAt(p, cfgdoc::kRandomSubGroup));
            g->SetText(r, kColParamName, hasDisplayName ? displayName : name);
            g->SetText(r, kColOriginalName, name);
            g->SetText(r, kColDescription, TextAt(p, cfgdoc::kRandomDescription));
            g->SetText(r, kColUIType, uiType);
            g->SetText(r, kColAddress, TextAt(p, cfgdoc::kRandomAddress));
            g->SetText(r, kColNbBytes, TextAt(p, cfgdoc::kRandomNbBytes));
            g->SetText(r, kColIndex, std::to_string(next));
            if (!m_HashFromXML.empty()) {
                const std::string protect = TextAt(p, cfgdoc::kRandomProtect);
                g->SetText(r, kColProtection, protect);
                const bool shown = EqualsNoCase(protect, "false");
                g->Row(r).visible = shown;
                if (shown) {
                    ++counted;
                    g->setEnabled(true);
                }
            }
        } else {
            for (size_t i = 0; i < kGridSlots && !g; ++i) {
                ParameterGrid* candidate = m_Window.Grid(i);
                if (!candidate) continue;
                const int found = candidate->FindRow(kColOriginalName, name);
                if (found >= 0) {
                    g = candidate;
                    r = static_cast<size_t>(found);
                }
            }
            if (!g) {
                if (!HiddenByProtection(TextAt(p, cfgdoc::kRandomProtect), m_PasswordValid, m_RootMode))
                    WarnMissing(hasDisplayName ? displayName : name);
                continue;
            }
            if (s.protocol == 1 && g->HasColumn(kColIndex))
                if (const auto i = ParseDecimal<uint32_t>(g->Text(r, kColIndex))) index = *i;
            if (g->Row(r).visible) ++counted;
        }

        const int kind = ForParameter(name, [&] { return loader::DecimalOf(uiType, "UIType"); });
        const std::string shown = ForParameter(name, [&] { return loader::FormatRandomValue(kind, s.protocol, data); });

        if (s.initial) {
            const auto nbBytes = ParseDecimal<uint16_t>(TextAt(p, cfgdoc::kRandomNbBytes)).value_or(0);
            std::string refusal;
            if ((kind == 0 || kind == 1) && nbBytes % 2 != 0)
                refusal = "Parameter '" + name + "' is an Hex. Its 'NbBytes' must be even, not odd.";
            else if (kind == 4 && nbBytes < 8)
                refusal = "Parameter '" + name + "' is a String. Its 'NbBytes' must be at least 8";
            if (!refusal.empty()) {
                plat::prompts().Show(refusal, kDiscardedCaption, plat::Icon::Error);
                // The row stays for the user to see, but it has no list entry:
                // without an index and read-only, an edit cannot reach the
                // entry of another parameter.
                g->SetText(r, kColIndex, "");
                g->Row(r).readOnly = true;
                continue;
            }
            const uint32_t address =
                ForParameter(name, [&] { return loader::UHexAfterPrefix(TextAt(p, cfgdoc::kRandomAddress), "Address"); });
            dev.get_RandomAccessParameters().at(next) =
                RandomAccessParameter(name, TextAt(p, cfgdoc::kRandomDescription), group,
                                      TextAt(p, cfgdoc::kRandomSubGroup), address, static_cast<uint16_t>(kind),
                                      nbBytes, data);
            g->SetText(r, kColValueText, shown);
            ++next;
            if (name == kCustomerPasswordHash) HashFromShownText(shown);
        } else if (shown != g->Text(r, kColValueText)) {
            if (name == kCustomerPasswordHash) {
                HashFromShownText(shown);
                m_PasswordValid = false;
            }
            auto& entries = dev.get_RandomAccessParameters();
            if (index && *index < entries.size()) {
                // The entry takes the Data text, the form the controller
                // codec writes (a boolean's shown "True" would be written
                // as false).
                entries[*index].set_Value(data);
                entries[*index].set_UpToDate(false);
            }
            ChangeValueCell(*g, r, shown);
        }
    }
    if (counted == 0 && lastTab >= 0) m_Window.RemoveTab(static_cast<size_t>(lastTab));
}

void DeviceParameters::destroyConfig() {
    m_Window.FreshSlots();
    m_Window.RemoveAllTabs();
    m_CountTabsParams = 0;
    m_CountTabsRandom = 0;
    m_BrisvaneDevice.clearParameters();
    m_ParametersTemp.clear();
    m_BrisvaneDevice.m_HeadedParameters.Clear();
    m_PasswordValid = false;
    m_RootMode = false;
    m_Window.Control("checkBox_PFlash").checked = false;
    m_Window.title = kParameterWindowTitle;
    m_EventModelChanged.Raise(this);
}

// ---- Row visibility and colours ------------------------------------------------

void DeviceParameters::ShowAllParameters(bool internalLevel, bool advancedLevel) {
    using namespace pgrid;
    const BrisvaneDevice& dev = m_BrisvaneDevice;
    const bool protocol2 = dev.m_HidTouch.isDeviceAttached() && dev.get_ProtocolVersion() == 2;
    for (size_t slot = 0; slot < kGridSlots; ++slot) {
        ParameterGrid* g = m_Window.Grid(slot);
        if (!g) break;
        size_t visible = 0;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            GridRow& row = g->Row(r);
            const std::string& protection = g->Text(r, kColProtection);
            if (protocol2 && g->HasColumn(kColUID)) {
                const auto uid = ParseDecimal<uint16_t>(g->Text(r, kColUID));
                const HeadedParameter* hp = uid ? dev.m_HeadedParameters.Find(*uid) : nullptr;
                if (!hp || !hp->Available) {
                    row.visible = false;
                    continue;
                }
            }
            if (internalLevel) {
                row.visible = true;
                g->Cell(r, kColParamName).toolTip = g->Text(r, kColDescription);
            } else if (advancedLevel) {
                if (EqualsNoCase(protection, "true")) row.visible = true;
            } else {
                row.visible = EqualsNoCase(protection, "false");
            }
            if (row.visible) ++visible;
        }
        if (visible == 0) continue;

        g->setEnabled(true);
        int t = m_Window.FindTab(g->name());
        if (t < 0) {
            // A random-access grid's page keeps its section's tag, whether
            // the loader or the editor made the group.
            bool random = g->kind() == GridKind::RandomAccessParameters;
            for (const auto& added : m_RndAddParametersList) random = random || added == g->name();
            t = static_cast<int>(m_Window.AddTab(g->name(), random ? kTagRandom : kTagLegacy, false));
        }
        m_Window.SelectTab(static_cast<size_t>(t));
        TabPage& page = m_Window.Tab(static_cast<size_t>(t));
        if (!page.enabled) {
            page.enabled = true;
            page.grid = static_cast<int>(slot);
        }
    }
    dataGridView_RefreshAlternateRows();
    m_EventModelChanged.Raise(this);
}

void DeviceParameters::ShowAllParameters(bool internalLevel) {
    ShowAllParameters(internalLevel, true);
}

void DeviceParameters::ShowAllParameters() {
    ShowAllParameters(m_RootMode, m_PasswordValid);
}

void DeviceParameters::HideParameters() {
    ShowAllParameters(false, false);
}

void DeviceParameters::dataGridView_RefreshAlternateRows() {
    for (size_t slot = 0; slot < pgrid::kGridSlots; ++slot)
        if (ParameterGrid* g = m_Window.Grid(slot)) g->RecolourRows();
}
