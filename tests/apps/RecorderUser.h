// The user of the audio message recorder, a library with real modal windows of its own, who imports a
// recording kept outside the installation into the messages of an audio unit. Shared by the roads that
// download voice messages.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRoad.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::apps::road {

// A recording the user keeps outside the installation: a second of tone.
inline void WriteRecording(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> wav = ToneWave();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

// The user of the audio message recorder, a library with real modal windows of its own: in the
// recorder, each of the first `messages` messages of the audio unit gets `recording` through "Import
// Message from File" and its file dialog; then the recorder is closed. Message boxes are read and closed.
class RecorderUser {
  public:
    RecorderUser(std::filesystem::path recording, int messages)
        : recording_(std::move(recording)), messages_(messages) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start(10);
    }
    int Imported() const { return imported_; }
    const std::vector<std::string>& Seen() const { return seen_; }

  private:
    void Step() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            // A dialog that will not take the file is said and left, rather than tried until the time-out.
            if (files == lastDialog_ && ++tries_ > 100) {
                seen_.push_back("the file dialog did not accept " + recording_.string());
                files->reject();
                return;
            }
            if (files != lastDialog_) lastDialog_ = files, tries_ = 0;
            // Typed into the name box, as a user does: selectFile leaves that box alone once it has the
            // focus, which it has when the dialog opens a second time in the same folder.
            const QString path = QString::fromStdString(recording_.string());
            if (auto* name = files->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(path);
            else
                files->selectFile(path);
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            if (!files->isVisible()) ++imported_;
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen_.push_back(box->text().toStdString());
            box->close();
            return;
        }
        if (w->objectName() != "fmAudioRecorder" || busy_) return;
        auto* list = w->findChild<QTreeWidget*>();
        if (!list) return;
        if (next_ < messages_ && next_ < list->topLevelItemCount()) {
            list->setCurrentItem(list->topLevelItem(next_++));
            for (QAction* a : w->findChildren<QAction*>())
                if (a->text() == "&Import Message from File") {
                    // Its file dialog runs a loop of its own: triggered from the queue, not from this tick.
                    busy_ = true;
                    QTimer::singleShot(0, a, [this, a] {
                        a->trigger();
                        busy_ = false;
                    });
                }
            return;
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Close") b->click();
    }

    std::filesystem::path recording_;
    int messages_;
    int next_ = 0;
    int imported_ = 0;
    bool busy_ = false;
    QPointer<QFileDialog> lastDialog_;
    int tries_ = 0;
    std::vector<std::string> seen_;
    QTimer timer_;
};

// Tools > Audio: the first `messages` messages of the project's audio unit get a recording the user keeps
// outside the installation, imported in the recorder.
inline void ImportToneIntoAudioUnit(ui::ScriptedPrompt& prompt, Program& p, int messages) {
    test::TempDir outside;
    WriteRecording(outside / "tone.wav");
    {
        RecorderUser user(outside / "tone.wav", messages);
        p.Pick("Audio1");
        EXPECT_EQ(user.Imported(), messages);
        EXPECT_EQ(user.Seen(), std::vector<std::string>{});
    }
    prompt.VerifyDone();
}

}  // namespace qor::apps::road
