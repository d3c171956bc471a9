#pragma once
// Helpers of the editor windows' Qt tests: screenshots into the build
// folder, and a dialog answered from within its own event loop.
#include <functional>
#include <string>

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "editors/ItemDetail.h"
#include "test_program/TestItem.h"

namespace editors_test {

// Saves the window's picture as <build folder>/<name>.png.
inline bool SaveScreenshot(QWidget& w, const std::string& name) {
    return w.grab().save(QString::fromStdString(std::string(KVX_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Runs act once the next modal dialog is showing (from its event loop).
inline void WhenDialogShows(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        for (int i = 0; i < 100; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                act(d);
                return;
            }
            QApplication::processEvents();
        }
    });
}

// A "Short Check - Std" item and the detail grid showing it, the page the
// detail view tests draw.
struct ShortCheckDetail {
    ShortCheckDetail() {
        item.set_XML_TestType("ShortCheck");
        item.set_XML_TestName("Short Check - Std");
        grid.getItemDetail(&item);
    }
    TestItem item{{0, 0, "Short Check - Std"}};
    detail::ItemDetailGrid grid;
};

}  // namespace editors_test
