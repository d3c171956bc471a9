#pragma once
// The speaker tone through the sound card: the wave image's samples played
// by a Qt Multimedia audio sink on the default output, without waiting; a
// new tone cuts the one playing.
#include <QBuffer>

#include <memory>

#include "touch_utility/Beep.h"

class QAudioSink;

namespace fennick {

class QtTonePlayer : public TonePlayer {
public:
    QtTonePlayer();
    ~QtTonePlayer() override;
    void Play(const std::vector<uint8_t>& wave, size_t size) override;
    void Stop() override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_buffer;
};

}  // namespace fennick
