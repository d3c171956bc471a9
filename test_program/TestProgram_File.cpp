// The test program file: the program name and one element per item with
// its type, names, output flags, sub-type, limits and option text, as an
// indented XML document without a byte-order mark. Limits are written in
// the general number format (15 significant digits) with the decimal
// separator of the installation (setting TestProgram.DecimalSeparator,
// "." by default) and read back with either "." or ",", so a file written
// under one regional setting keeps its limits under the other.
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestProgram.h"
#include "test_program/measure/FrameMeasure.h"

namespace {

// Writes a test program as XML and reads such a document back into the item list. saveProgram
// walks m_TestList and writes one element per item; loadProgram checks each element, has the
// item's class create the item and appends it with addAfterTestItem, so loaded items are bound and
// numbered like added ones. NumberText and ParseNumber are a pair that must agree on the decimal
// separator, which both take from Separator. A problem in the document ends the load at that
// point.
constexpr const char* kSeparatorSetting = "TestProgram.DecimalSeparator";

// An empty setting counts as "." because an empty separator would spoil both directions:
// NumberText would turn 2.5 into "25", and ParseNumber would find it at index 0 and read "25" as
// .25.
std::string Separator() {
    const std::string s = plat::settings().GetOr(kSeparatorSetting, ".");
    return s.empty() ? std::string(".") : s;
}

std::string NumberText(double v) {
    std::string t = measure::GeneralNumber(v);
    const std::string sep = Separator();
    const size_t dot = t.find('.');
    if (dot != std::string::npos && sep != ".") t.replace(dot, 1, sep);
    return t;
}

// The whole text as a number. Its decimal separator may be the
// installation's, "." or ",": a file written under the other regional
// setting keeps its limits (the general format never groups digits).
std::optional<double> ParseNumber(const std::string& text) {
    std::string t = TrimBlanks(text);
    const std::string sep = Separator();
    if (sep != ".") {
        const size_t at = t.find(sep);
        if (at != std::string::npos) t.replace(at, sep.size(), ".");
    }
    if (const size_t comma = t.find(','); comma != std::string::npos && t.find('.') == std::string::npos)
        t[comma] = '.';
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    const char* end = t.data() + t.size();
    const auto r = std::from_chars(t.data(), end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

// The whole content of an element as it stands: its text, or, when it
// holds markup, the markup as written (character references included).
std::string WholeContent(pugi::xml_node node) {
    bool markup = false;
    std::string text;
    for (const pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
        else if (c.type() == pugi::node_element)
            markup = true;
    }
    if (!markup) return text;
    std::ostringstream out;
    for (const pugi::xml_node c : node.children()) c.print(out, "", pugi::format_raw);
    return out.str();
}

void Box(const std::string& text) {
    plat::MessageBoxRequest r;
    r.text = text;
    plat::prompts().MessageBox(r);
}

const char* Flag(bool v) { return v ? "True" : "False"; }

}  // namespace

void TestProgram::saveProgram(std::ostream& out) const {
    pugi::xml_document doc;
    // The declaration is added by hand so that it names the encoding; pugixml's automatic one
    // gives only the version.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("TestProgram");
    root.append_attribute("name") = m_ProgramName.c_str();
    const tp::ItemFactory& factory = tp::ItemFactory::instance();
    for (const ItemPtr& item : m_TestList) {
        const tp::ItemClass& cls = factory.ClassOf(*item);
        pugi::xml_node e = root.append_child("TestItem");
        const auto child = [&](const char* name, const std::string& text) {
            e.append_child(name).text().set(text.c_str());
        };
        // TestType and TestName must stay the first two children in this order, because
        // loadProgram finds them by place and not by searching.
        child("TestType", cls.traits.fileTypeIsXmlType ? item->get_XML_TestType() : cls.className);
        child("TestName", item->getTestName());
        child("EnableConsole", Flag(item->get_enConsole()));
        child("EnableLog", Flag(item->get_enLog()));
        // A plain TestItem ends here, without sub-type, limits or option text; loadProgram gives
        // such an element sub-type 0.
        if (cls.type == typeid(TestItem)) continue;
        child("SubType", std::to_string(item->get_SubType()));
        child("LowLimit", NumberText(item->get_LowLimit()));
        child("HighLimit", NumberText(item->get_HighLimit()));
        child("StrValue", item->get_StrValue());
    }
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
}

void TestProgram::loadProgram(std::istream& in, const std::string& fileName) {
    if (!in.good()) {
        Box("The file " + fileName + " was not found");
        return;
    }
    m_ProgramPath = std::filesystem::path(fileName).parent_path().string();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load(in);
    const pugi::xml_node root = doc.document_element();
    if (!parsed || std::string(root.name()) != "TestProgram") {
        Box("Corrupted XML! TestProgram is not defined");
        m_ProgramName.clear();
        return;
    }
    if (const pugi::xml_attribute name = root.attribute("name")) m_ProgramName = name.value();

    const tp::ItemFactory& factory = tp::ItemFactory::instance();
    for (const pugi::xml_node node : root.children()) {
        // Comments and processing instructions between the items are no items.
        if (node.type() != pugi::node_element) continue;
        const pugi::xml_node type = node.first_child();
        if (std::string(type.name()) != "TestType") {
            Box("Corrupted XML! TestType not defined");
            return;
        }
        const pugi::xml_node name = type.next_sibling();
        if (std::string(name.name()) != "TestName") {
            Box("Corrupted XML! TestName not defined");
            return;
        }
        const std::string typeName = type.text().get();
        const tp::ItemClass* cls = factory.ByTypeName(typeName);
        if (!cls) {
            Box("Unknown Test Type: " + typeName);
            return;
        }
        // Every number is checked before the item is made, so a corrupted
        // element adds nothing. An element without a sub-type gets 0; of
        // several, the first decides both the class's texts and what is
        // kept (and saved).
        uint32_t subType = 0;
        std::optional<double> low, high;
        bool subTypeSeen = false;
        for (const pugi::xml_node c : node.children()) {
            const std::string n = c.name();
            if (n != "SubType" && n != "LowLimit" && n != "HighLimit") continue;
            const std::string text = c.text().get();
            if (n == "SubType") {
                const std::optional<uint32_t> v = ParseDecimal<uint32_t>(text);
                if (!v) {
                    Box("Corrupted XML! " + n);
                    return;
                }
                if (!subTypeSeen) subType = *v;
                subTypeSeen = true;
                continue;
            }
            if (!ParseNumber(text)) {
                Box("Corrupted XML! " + n);
                return;
            }
        }
        tp::ItemInit args;
        args.subType = subType;
        args.position = getItemCount();
        args.testName = name.text().get();
        args.device = m_BrisvaneDevice;
        args.windowHandle = cls->traits.windowHandle ? m_WindowHandle : 0;
        std::shared_ptr<TestItem> item(cls->create(args));
        for (const pugi::xml_node c : node.children()) {
            const std::string n = c.name();
            const std::string text = c.text().get();
            if (n == "EnableConsole") {
                item->set_enConsole(!EqualsNoCase(text, "false"));
            } else if (n == "EnableLog") {
                item->set_enLog(!EqualsNoCase(text, "false"));
            } else if (n == "SubType") {
                item->set_SubType(subType);
            } else if (n == "LowLimit") {
                item->set_LowLimit(*ParseNumber(text));
            } else if (n == "HighLimit") {
                item->set_HighLimit(*ParseNumber(text));
            } else if (n == "StrValue") {
                item->set_StrValue(WholeContent(c));
            }
        }
        addAfterTestItem(getItemCount(), std::move(item));
    }
}
