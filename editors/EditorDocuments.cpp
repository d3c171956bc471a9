// The parameter editor's documents: Load File with its password loop and
// fingerprint mark, Save File and the editor's own writer, and the
// temporary P-Flash document.
#include <algorithm>
#include <sstream>

#include "controller/BrisvaneDevice.h"
#include "editors/DeviceParametersEditor.h"
#include "parameter_window/PasswordDigest.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"

namespace peditor {

namespace {

using namespace pgrid;

constexpr const char* kErrorCaption = "Brisvane Error";
// The window title is "Device Parameters - " and the firmware name.
constexpr size_t kFirmwareNameStart = 20;

// The result has no trailing slash: "a/b.xml" gives "a". A bare file name gives an empty text, and
// so does a file directly under the root, because nothing stands before its slash.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// SaveFile uses this to keep fingerprint rows out of a save made without a name list.
// MarkFingerprint fills only XMLS_ID1 and XMLS_ID2.
bool IsFingerprintRow(const std::string& name) { return name == "XMLS_ID1" || name == "XMLS_ID2" || name == "XMLS_ID"; }

// The Data text of a Parameters row for a protocol-1 controller, by kind.
std::string DataText(const std::string& uiType, const std::string& shown) {
    // Parsing in 64 bits and then cutting to 16 gives negative numbers their two's complement
    // form: -1 becomes 65535, written as 0xffff. Larger values wrap, so 65536 becomes 0, and text
    // that does not parse also counts as 0.
    const auto wrap16 = [](const std::string& text) {
        return static_cast<uint16_t>(ParseDecimal<int64_t>(text).value_or(0));
    };
    if (uiType == "0" || uiType == "1") return AsciiLower(shown);
    if (uiType == "2" || uiType == "5") return "0x" + HexLower(wrap16(shown), 4);
    // Text other than "true", in whatever case, counts as false, and that includes an empty cell.
    if (uiType == "3") return EqualsNoCase(shown, "true") ? "0x0001" : "0x0000";
    if (uiType == "4") return TrimBlanks(shown);
    if (uiType == "6" || uiType == "7") return shown;
    return "";
}

// A null list selects every row, while an empty list selects none. The binary search needs the
// names in ascending std::string order; in an unsorted list it can miss names that are there, and
// their rows would be left out of the document.
bool Selected(const std::vector<std::string>* names, const std::string& name) {
    return !names || std::binary_search(names->begin(), names->end(), name);
}

// The password dialog of a protected document was not answered with the
// right password: the load stops without a message.
struct CancelledLoad {};

}  // namespace

// ---- Load File ----

std::string DeviceParametersEditor::decrypt_XMLSFile(const std::string& path) {
    if (!plat::FileExists(path)) return "";
    return cfgdoc::ReadDocumentFile(path, cfgdoc::StoredForm::ByExtension);
}

namespace {

// Position counts from zero, so 1 is the second child of the header. The name is checked as well,
// so a header laid out differently yields a null node instead of another element's text. The
// returned node is only a handle into the tree that doc owns, which is why the caller supplies doc
// and must keep it alive while it uses the node.
pugi::xml_node HeaderChild(const std::string& text, size_t position, const char* name, cfgdoc::ConfigDocument& doc) {
    try {
        doc = cfgdoc::ConfigDocument::Parse(text);
    } catch (const cfgdoc::DocumentError&) {
        // The parser's own message is replaced, so the caller of either header getter sees one
        // fixed text for a document that does not parse.
        throw cfgdoc::DocumentError("Corrupted file.");
    }
    const pugi::xml_node child = cfgdoc::ElementAt(doc.Header(), position);
    return child && std::string(child.name()) == name ? child : pugi::xml_node();
}

}  // namespace

std::string DeviceParametersEditor::GetCommentFromXMLS(const std::string& text) {
    cfgdoc::ConfigDocument doc;
    const pugi::xml_node child = HeaderChild(text, 1, cfgdoc::kMoreInfo, doc);
    return child ? cfgdoc::InnerText(child) : "";
}

// SaveFile stores the hash in lower case for protocol 1, so the case is evened out here before
// LoadPath compares it with the digest from the dialog.
std::string DeviceParametersEditor::GetPasswordFromXMLS(const std::string& text) {
    cfgdoc::ConfigDocument doc;
    const pugi::xml_node child = HeaderChild(text, 3, cfgdoc::kAuthenticationHash, doc);
    return child ? AsciiUpper(cfgdoc::InnerText(child)) : "";
}

void DeviceParametersEditor::button_loadXML_Click() {
    plat::FileDialogRequest r;
    r.title = "Load Configuration file";
    r.filter = "XML files (*.xml)|*.xml|XMLS files (*.xmls)|*.xmls";
    r.filterIndex = 1;
    r.initialDir = m_lastLoadDir;
    const std::string path = plat::prompts().OpenFile(r);
    if (!path.empty()) {
        // Remembered before the load is tried, so the next dialog opens in this folder even when
        // the load fails.
        m_lastLoadDir = FolderOf(path);
        try {
            // CancelledLoad does not derive from std::exception and needs its own handler: without
            // it the catch-all below would report a cancelled password dialog as a failed load.
            LoadPath(path);
        } catch (const CancelledLoad&) {
            return;
        } catch (const std::exception& e) {
            const std::string message = e.what();
            // LoadPath throws a DocumentError with an empty message when a plain file cannot be
            // read; the text with the path is then shown in its place.
            plat::prompts().Show(message.empty() ? "Impossible to load parameter file: " + path : message,
                                 kErrorCaption, plat::Icon::Error);
            ModelChanged();
            return;
        } catch (...) {
            plat::prompts().Show("Impossible to load parameter file: " + path, kErrorCaption, plat::Icon::Error);
            ModelChanged();
            return;
        }
    }
    m_Window.set_ParametersUpToDate(false);
    ModelChanged();
}

void DeviceParametersEditor::LoadPath(const std::string& path) {
    // This runs before the file is read or a password is asked for, so its effect stays when the
    // load then fails or is cancelled.
    if (!Attached()) m_Window.destroyConfig();
    if (cfgdoc::IsProtectedFileName(path)) {
        const std::string text = decrypt_XMLSFile(path);
        const std::string comment = GetCommentFromXMLS(text);
        const std::string expected = GetPasswordFromXMLS(text);
        std::string digest;
        // A document without an authentication hash in its place (the
        // editor's own password-less saves, the configuration job's
        // documents) opens without a password, as the loader allows.
        if (!expected.empty()) {
            PasswordRequest request;
            request.layout = PasswordLayout::Comment;
            request.text = "Enter the password of XMLS file";
            request.comment = comment;
            request.commentReadOnly = true;
            // The loop has two ways out: a digest that matches, or an answer other than Ok, which
            // throws past LoadXML. A wrong password shows the message and asks again, with no
            // limit on the number of tries.
            for (;;) {
                const PasswordReply reply = m_Services.AskPassword(request);
                if (reply.answer != plat::Answer::Ok) throw CancelledLoad();
                if (pwd::DigestEquals(reply.digest, expected)) {
                    digest = reply.digest;
                    break;
                }
                plat::prompts().Show("Wrong password", "Brisvane GUI", plat::Icon::Information);
            }
        }
        // The loader reads the decrypted text from memory, so no plain copy goes to disk here. The
        // digest is still empty when the document carries no hash.
        std::istringstream in(text);
        m_Window.LoadXML(&in, digest);
    } else {
        const auto text = plat::ReadFile(path);
        if (!text) throw cfgdoc::DocumentError("");
        std::istringstream in(*text);
        m_Window.LoadXML(&in);
    }
    // This must follow LoadXML, because the fingerprint goes into the pending table and the grid
    // rows that the load has set up.
    if (Attached() && m_Device.get_ProtocolVersion() == 1) MarkFingerprint(path);
}

// Puts the two halves of the file's fingerprint first into the pending table and then into the
// matching grid cells, so that both show the same values. A file that yields no fingerprint leaves
// both untouched.
void DeviceParametersEditor::MarkFingerprint(const std::string& path) {
    const auto fp = cfgdoc::FingerprintOfFile(path);
    if (!fp) return;
    Parameters& temp = m_Window.get_ParametersTemp();
    try {
        // When both halves already match there is nothing to change, and the cells are not marked
        // as out of date.
        if (temp.get("XMLS_ID1") == fp->id1 && temp.get("XMLS_ID2") == fp->id2) return;
        temp.set("XMLS_ID1", static_cast<int32_t>(fp->id1));
        temp.set("XMLS_ID2", static_cast<int32_t>(fp->id2));
    } catch (const ParametersError&) {
        return;  // a table without the fingerprint rows keeps none
    }
    bool id1 = false, id2 = false;
    // The search ends as soon as both rows are found. An empty slot is skipped rather than taken
    // as the end, unlike in the loops of SaveFile.
    for (size_t slot = 0; slot < kGridSlots && !(id1 && id2); ++slot) {
        ParameterGrid* g = m_Window.window().Grid(slot);
        if (!g) continue;
        for (size_t r = 0; r < g->RowCount() && !(id1 && id2); ++r) {
            const std::string& name = g->Text(r, kColOriginalName);
            // The pointer does two jobs: it names the flag to set and, further down, tells which
            // half belongs in the cell. Only the first row of each name is updated; a duplicate
            // finds its flag already set and is passed over.
            bool* found = name == "XMLS_ID1" ? &id1 : name == "XMLS_ID2" ? &id2 : nullptr;
            if (!found || *found) continue;
            *found = true;
            GridCell& cell = g->Cell(r, kColValueText);
            cell.text = Hex0x(found == &id1 ? fp->id1 : fp->id2, 4);
            cell.bold = true;
            cell.toolTip = kNotUpToDate;
        }
    }
}

// ---- Save File ----

void DeviceParametersEditor::button_saveFile_Click() {
    // The firmware name comes from the title: without a document there is
    // none, and nothing worth saving.
    if (m_Window.window().title.size() <= kFirmwareNameStart) {
        plat::prompts().Show("No parameters are loaded: there is nothing to save.", "Brisvane GUI - Message",
                             plat::Icon::Information);
        return;
    }
    plat::FileDialogRequest r;
    r.title = "Save Configuration";
    r.filter = "XMLS files (*.xmls)|*.xmls";
    r.initialDir = m_lastSaveDir;
    const std::string path = plat::prompts().SaveFile(r);
    if (path.empty()) return;
    m_lastSaveDir = FolderOf(path);

    PasswordRequest request;
    request.layout = PasswordLayout::Comment;
    request.text = "Define a password to protect the file.";
    // With the present constants the first line reads "GUI Version 1.4.12 r792". This is only the
    // proposed text: the comment that comes back in the reply is the one saved.
    request.comment = std::string("GUI Version ") + kToolVersion + " r" + std::to_string(kToolRevision) +
                      "\nDevice: " + m_Device.get_ControllerType() + m_Device.get_FWVersion() + "(r" +
                      std::to_string(m_Device.get_SVNRevision()) + ")";
    try {
        const PasswordReply reply = m_Services.AskPassword(request);
        // Declining the password does not cancel the save. The path is already chosen, so the
        // document is written with neither a password nor a comment.
        if (reply.answer == plat::Answer::Ok)
            SaveFile(path, reply.digest, reply.comment);
        else
            SaveFile(path);
    } catch (const std::exception& e) {
        plat::prompts().Show(std::string("Error while saving the file.\n ") + e.what(), "Saving error",
                             plat::Icon::Error);
    }
}

// Rows are gathered from the grids into one record, which is written in a single call at the end.
// Slots below the Parameters count fill Params, and the slots from there on fill Randoms. Values
// come from the cell texts, so edits not yet written to the controller are saved too. Errors are
// left to the caller to report.
void DeviceParametersEditor::SaveFile(const std::string& path, const std::vector<std::string>* names,
                                      const std::string& authHash, const std::string& comment, unsigned mode) {
    const ParameterWindowModel& model = m_Window.window();
    const bool protocolOne = m_Device.get_ProtocolVersion() == 1;
    XXMLSTRUCT record;
    // "Device Parameters - ABC" gives "ABC". The length test is needed because substr throws when
    // its start lies beyond the end, and the temporary save gets here without the title check of
    // the Save button.
    record.Head.FirmwareName = model.title.size() > kFirmwareNameStart ? model.title.substr(kFirmwareNameStart) : "";
    record.Head.MoreInfo = comment;
    record.Head.Hash = protocolOne ? AsciiLower(m_Window.get_HashFromXML()) : m_Window.get_HashFromXML();
    record.Head.AuthenticationHash = protocolOne ? AsciiLower(authHash) : authHash;

    const size_t paramSlots = m_Window.get_CountTabsParams();
    // The device's list decides this, not the rows collected, so the section is still requested
    // when the name list matches no random-access row.
    const bool randomSection = !m_Device.get_RandomAccessParameters().empty();
    if (randomSection) {
        // Grids are taken to be contiguous: the first empty slot ends the loop.
        for (size_t slot = paramSlots; slot < kGridSlots && model.Grid(slot); ++slot) {
            const ParameterGrid& g = *model.Grid(slot);
            for (size_t r = 0; r < g.RowCount(); ++r) {
                if (!Selected(names, g.Text(r, kColOriginalName))) continue;
                XXMLRANDOM p;
                p.Group = g.name();
                p.SubGroup = g.Text(r, kColSubGroup);
                p.Name = g.Text(r, kColOriginalName);
                p.Description = g.Text(r, kColDescription);
                p.UIType = g.Text(r, kColUIType);
                p.Address = g.Text(r, kColAddress);
                // The shown text is stored as it is; DataText applies only to the Parameters rows.
                p.Data = g.Text(r, kColValueText);
                p.NbBytes = g.Text(r, kColNbBytes);
                p.Protect = g.Text(r, kColProtection);
                p.DisplayName = g.Text(r, kColParamName);
                record.Randoms.push_back(std::move(p));
            }
        }
    }
    for (size_t slot = 0; slot < paramSlots && model.Grid(slot); ++slot) {
        const ParameterGrid& g = *model.Grid(slot);
        if (g.name() == "Unknown") continue;
        for (size_t r = 0; r < g.RowCount(); ++r) {
            const std::string& original = g.Text(r, kColOriginalName);
            // With a name list, the list alone decides, so a fingerprint row named in it is
            // written. Without one, the fingerprint rows are dropped; LoadPath works the
            // fingerprint out from the file itself.
            if (names ? !Selected(names, original) : IsFingerprintRow(original)) continue;
            XXMLPARAMS p;
            p.Group = g.name();
            p.SubGroup = g.Text(r, kColSubGroup);
            // A row without an original name is saved under its displayed name, and DisplayName is
            // then left empty. A row that has both keeps them apart.
            p.Name = original.empty() ? g.Text(r, kColParamName) : original;
            p.Description = g.Text(r, kColDescription);
            p.UIType = g.Text(r, kColUIType);
            p.Chip = g.Text(r, kColChip);
            p.Address = g.Text(r, kColAddress);
            p.Data = protocolOne ? DataText(p.UIType, g.Text(r, kColValueText)) : "";
            p.NbBytes = g.Text(r, kColNbBytes);
            p.LowLimit = g.Text(r, kColLowLimit);
            p.HighLimit = g.Text(r, kColHighLimit);
            p.Protect = g.Text(r, kColProtection);
            p.DisplayName = original.empty() ? "" : g.Text(r, kColParamName);
            record.Params.push_back(std::move(p));
        }
    }
    // Counted after both loops, so that rows filtered out above are not included.
    record.RandomCount = static_cast<int32_t>(record.Randoms.size());
    record.ParamCount = static_cast<int32_t>(record.Params.size());

    cfgdoc::WriteOptions options;
    options.randomSection = randomSection;
    // A save without a password then carries no authentication hash, and LoadPath opens such a
    // document without asking.
    options.alwaysAuthenticationHash = false;
    options.alwaysDisplayName = true;
    options.asHexaAndUid = false;
    cfgdoc::WriteProtectedFile(path, cfgdoc::WriteDocumentText(record, options), cfgdoc::KeyRole::Document, mode);
}

// ---- Temporary P-Flash document ----

std::string DeviceParametersEditor::TempDocumentPath() {
    // The path depends only on the data folder and the computer's name, so the save and load
    // handlers find the same document without passing anything between them.
    return plat::AppDataDir() + "/Trevanic/Brisvane GUI/param-fw-" + plat::ComputerName() + "-tmp.xmls";
}

void DeviceParametersEditor::CatchSavePFlashToTmpFile(Sender sender) {
    plat::Dispatcher& ui = plat::dispatcher();
    if (!ui.IsUiThread()) {
        // The queued call holds a bare pointer to the editor, which must therefore still exist
        // when the window's thread gets to it.
        ui.Post([this, sender] { CatchSavePFlashToTmpFile(sender); });
        return;
    }
    // The box must be set before Read, which takes in the P-Flash parameters only when it is
    // checked.
    SetPFlashChecked(true);
    Read(sender);
    const std::string path = TempDocumentPath();
    try {
        if (!plat::MakeDirs(FolderOf(path), 0700))
            throw cfgdoc::DocumentError("Failed to create/open filestream with error: " + FolderOf(path));
        // No name list is given, so the document holds the other parameters of the grids as well.
        // The hash comes from the setting that CatchLoadTmpFileToPFlash hands to LoadXML, so the
        // two must agree. Mode 0600 limits the file to its owner.
        SaveFile(path, nullptr, plat::settings().Require(kTempFileAuthHashSetting), "", 0600);
    } catch (const std::exception& e) {
        plat::prompts().Show(std::string("Error while saving the file.\n ") + e.what(), "Saving error",
                             plat::Icon::Error);
    }
}

void DeviceParametersEditor::CatchLoadTmpFileToPFlash(Sender sender) {
    plat::Dispatcher& ui = plat::dispatcher();
    if (!ui.IsUiThread()) {
        ui.Post([this, sender] { CatchLoadTmpFileToPFlash(sender); });
        return;
    }
    const std::string path = TempDocumentPath();
    // Without a document there is nothing to restore, so the P-Flash box and the tables stay as
    // they are.
    if (!plat::FileExists(path)) return;
    try {
        std::istringstream in(decrypt_XMLSFile(path));
        // The hash from the settings takes the place of the password dialog, so the restore runs
        // without asking the user. If loading fails, the handler returns before Write and the
        // document stays on disk.
        m_Window.LoadXML(&in, plat::settings().Require(kTempFileAuthHashSetting));
    } catch (const std::exception& e) {
        plat::prompts().Show(e.what(), kErrorCaption, plat::Icon::Error);
        ModelChanged();
        return;
    }
    SetPFlashChecked(true);
    // The document is the only copy of the P-Flash parameters until they
    // are back in the store: it goes only after a clean Write.
    if (Write(sender)) std::remove(path.c_str());
}

}  // namespace peditor
