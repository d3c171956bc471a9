/*
 * Copies the samples of a wave image into a buffer, from which the audio sink reads while it
 * plays. Each Play first runs Stop, because the buffer can be neither refilled nor closed under a
 * running sink.
 */
#include "touch_utility/qt/QtTonePlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>

#include "protocol/Bytes.h"

namespace fennick {

QtTonePlayer::QtTonePlayer() = default;
// m_buffer is declared after m_sink and would be destroyed first, so the sink is ended here while
// its buffer still exists.
QtTonePlayer::~QtTonePlayer() { Stop(); }

void QtTonePlayer::Play(const std::vector<uint8_t>& wave, size_t size) {
    Stop();
    size = std::min(size, wave.size());
    // Also keeps the subtraction of the header size below from wrapping.
    if (size <= static_cast<size_t>(kWaveHeaderSize)) return;
    const proto::ByteSpan image(wave.data(), size);
    // The wave image is built by BuildWaveTone: 16-bit PCM, its rate and
    // channels in the header, the samples after it.
    const size_t dataBytes = std::min<size_t>(proto::GetLe32(image, 40), size - kWaveHeaderSize);
    if (dataBytes == 0) return;
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(proto::GetLe32(image, 24)));
    format.setChannelCount(proto::GetLe16(image, 22));
    format.setSampleFormat(QAudioFormat::Int16);
    // QBuffer ignores setData while it is open; Stop has closed it.
    m_buffer.setData(reinterpret_cast<const char*>(wave.data() + kWaveHeaderSize), static_cast<qsizetype>(dataBytes));
    m_buffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    m_sink->start(&m_buffer);
}

void QtTonePlayer::Stop() {
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    if (m_buffer.isOpen()) m_buffer.close();
}

}  // namespace fennick
