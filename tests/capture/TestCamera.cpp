/*
 * Simulates cameras without hardware: frames are computed from a step counter or scaled from a
 * scene picture, and time moves on a clock that jumps instead of waiting. createCamera picks the
 * device, startCamera needs it and sets the size frames are drawn at, and destroyCamera clears
 * both. The factory shares its options with the creator it installs, and each new camera copies
 * them. One log is shared by all its cameras, so it survives them.
 */
#include "TestCamera.h"

#include "Failure.h"
#include "frmWait.h"

#include <QCoreApplication>

#include <algorithm>

namespace kavrel::test {

namespace {

// 0..255..0 over 512 steps, so neighbouring values stay close everywhere.
int triangle(int value) {
    // The mask also brings negative values into 0..511. 255 and 256 both give 255, and 511 and 512
    // both give 0, so neighbours never differ by more than 1.
    const int phase = value & 511;
    return phase < 256 ? phase : 511 - phase;
}

constexpr QSize WantedSize{352, 288};

// The fine detail: a checker of 2 x 2 pixel squares, lighter and darker by this much.
constexpr int DetailLift = 48;

} // namespace

void JumpingClock::waitUntil(qint64 untilMs) {
    // A deadline already past counts as no wait, so the clock never runs backwards.
    advance(std::max<qint64>(0, untilMs - m_now));
    QCoreApplication::processEvents();
}

void JumpingClock::setTicker(int intervalMs, std::function<void()> tick) {
    // At least 1 ms: with 0, advance() would loop on the same due time forever.
    m_interval = std::max(1, intervalMs);
    m_nextTick = m_now + m_interval;
    m_tick = std::move(tick);
}

void JumpingClock::advance(qint64 ms) {
    const qint64 until = m_now + ms;
    // Each tick sees the clock at its own due time. With an interval of 100 set at 0, advance(250)
    // ticks at 100 and 200, then ends at 250.
    while (m_tick && m_nextTick <= until) {
        m_now = m_nextTick;
        // Moved on before the tick runs, so that a ticker set inside it keeps its own due time.
        m_nextTick += m_interval;
        // A copy: the tick may stop or replace the ticker.
        const std::function<void()> tick = m_tick;
        tick();
    }
    m_now = until;
}

TestCamera::TestCamera(TestCameraOptions options, std::shared_ptr<TestCameraLog> log)
    : m_options(std::move(options)), m_log(std::move(log)) {
    setClock(std::make_unique<JumpingClock>());
    ++m_log->devicesMade;
    m_log->current = this;
}

TestCamera::~TestCamera() {
    // Must happen here: virtual calls from the base destructor would no longer reach this class's
    // stopCamera and destroyCamera.
    StopCameraPreview();
    // A newer camera may have registered itself since; its entry must stay.
    if (m_log->current == this)
        m_log->current = nullptr;
}

QRgb TestCamera::PatternPixel(int x, int y, int step) {
    // At (0, 0), step 0 gives (0, 0, 0) and step 1 gives (40, 0, 90).
    return qRgb(triangle(x * 3 + step * 40), triangle(y * 3), triangle(x + y + step * 90));
}

QImage TestCamera::PatternFrame(QSize size, int step, bool fineDetail) {
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pixel = PatternPixel(x, y, step);
            // The square at (0, 0) sums to 0 and is darkened, the one at (2, 0) sums to 1 and is
            // lightened. The clamp keeps channels from wrapping round.
            const int lift = !fineDetail ? 0 : (x / 2 + y / 2) % 2 ? DetailLift : -DetailLift;
            line[x] = qRgb(std::clamp(qRed(pixel) + lift, 0, 255),
                           std::clamp(qGreen(pixel) + lift, 0, 255),
                           std::clamp(qBlue(pixel) + lift, 0, 255));
        }
    }
    return frame;
}

QImage TestCamera::frameNow() const {
    if (m_options.scene.isNull())
        return PatternFrame(m_frameSize, m_step, m_device && m_device->fineDetail);
    return m_options.scene.scaled(m_frameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void TestCamera::advance(int steps) {
    // Steps count even while stopped, so a later start shows the pattern already moved on.
    m_step += steps;
    if (m_log->running && m_device && m_device->sendsFrames)
        showFrame(frameNow());
}

void TestCamera::passTime(qint64 ms) {
    // The cast holds only while the clock is the one the constructor installed.
    static_cast<JumpingClock&>(clock()).advance(ms);
}

void TestCamera::plug(const TestCameraDevice& device) {
    m_options.devices.push_back(device);
    noteCamerasChanged();
}

void TestCamera::unplug(const QByteArray& id) {
    m_options.devices.removeIf([&](const TestCameraDevice& device) { return device.id == id; });
    noteCamerasChanged();
}

const TestCameraDevice* TestCamera::device(const QByteArray& id) const {
    const auto it = std::find_if(m_options.devices.begin(), m_options.devices.end(),
                                 [&](const TestCameraDevice& device) { return device.id == id; });
    return it == m_options.devices.end() ? nullptr : &*it;
}

QList<CameraInfo> TestCamera::listCameras() const {
    QList<CameraInfo> cameras;
    if (m_options.noCamera)
        return cameras;
    for (const TestCameraDevice& device : m_options.devices)
        cameras.push_back({device.id, device.description, device.position, device.isDefault});
    return cameras;
}

QList<CameraFormat> TestCamera::listFormats(const CameraInfo& camera) const {
    const TestCameraDevice* found = device(camera.id);
    if (!found)
        return {};
    if (!found->formats.isEmpty())
        return found->formats;
    // The native size comes first because startCamera takes the first entry when no format is
    // asked for.
    QList<CameraFormat> formats{{m_options.nativeSize, 5.0f, 30.0f, false}};
    if (m_options.offersWantedSize && m_options.nativeSize != WantedSize)
        formats.push_back({WantedSize, 5.0f, 30.0f, false});
    return formats;
}

bool TestCamera::createCamera(const CameraInfo& camera) {
    const frmWait& wait = frmWait::instance();
    // Logged before the throw, so a failed start still leaves its record.
    m_log->waitShownAtStart = wait.isVisible();
    m_log->waitTextAtStart = wait.state().message();
    if (m_options.throwsOnStart)
        throw Failure(QStringLiteral("摄像头驱动程序出错"), 5);
    const TestCameraDevice* found = device(camera.id);
    if (!found)
        return false;
    // A copy, since device() points into a list that plug and unplug change.
    m_device = *found;
    ++m_log->previewsCreated;
    m_log->createdFor.push_back(camera.id);
    return true;
}

bool TestCamera::startCamera(const std::optional<CameraFormat>& format) {
    // This count is per camera, the log's spans all of them. With failingAttempts 2, attempts 1
    // and 2 fail and the third may succeed.
    ++m_attempts;
    ++m_log->connectAttempts;
    m_log->waitTextAtAttempts.push_back(frmWait::instance().state().message());
    if (format)
        m_log->lastRequestedSize = format->resolution;
    if (!m_device || m_device->refuses || m_attempts <= m_options.failingAttempts ||
        (format && m_options.failReconnection))
        return false;
    const QList<CameraFormat> formats = listFormats({m_device->id, {}, {}, false});
    m_frameSize = format ? format->resolution : formats.value(0).resolution;
    m_log->running = true;
    if (m_device->sendsFrames)
        showFrame(frameNow());
    return true;
}

void TestCamera::stopCamera() {
    m_log->running = false;
}

void TestCamera::destroyCamera() {
    m_frameSize = QSize();
    m_device.reset();
    m_log->running = false;
    ++m_log->previewsDestroyed;
}

QImage TestCamera::currentFrame() const {
    ++m_log->grabs;
    // The grab is counted first, even when no frame comes back.
    if (!m_options.deliversFrames)
        return QImage();
    return CaptureDevice::currentFrame();
}

TestCameraFactory::TestCameraFactory(TestCameraOptions options)
    : m_options(std::make_shared<TestCameraOptions>(std::move(options))) {
    SetCaptureDeviceFactory([options = m_options, log = m_log]() -> std::unique_ptr<CaptureDevice> {
        return std::make_unique<TestCamera>(*options, log);
    });
}

TestCameraFactory::~TestCameraFactory() {
    SetCaptureDeviceFactory({});
}

void TestCameraFactory::plug(const TestCameraDevice& device) {
    m_options->devices.push_back(device);
    // The live camera has its own copy of the options, so changing the shared list would not reach
    // it.
    if (camera())
        camera()->plug(device);
}

void TestCameraFactory::unplug(const QByteArray& id) {
    m_options->devices.removeIf([&](const TestCameraDevice& device) { return device.id == id; });
    if (camera())
        camera()->unplug(id);
}

} // namespace kavrel::test
