#include "orvo/window/keychain/keychain_device_tokens.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <qt6keychain/keychain.h>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>

#include "orvo/base/utf8.h"
#include "orvo/log/log.h"
#include "orvo/window/qt_text/qt_text.h"
#include "orvo/window/settings/log_targets.h"

namespace orvo::window {
namespace {

constexpr char service[] = "OrvoLauncher";

// What a WARN says when there is no store to ask.
constexpr std::string_view no_glib_loop = "Qt runs without its GLib event loop";

// The token itself never reaches a log line; only the account and the
// store's own error text do.
void warn(std::string_view account, std::string_view what, std::string error) {
  ORVO_EVENT(log::Level::Warn, settings_target, (log::Fields{{"error", std::move(error)}}),
             "{}: the trusted-device token was not {}", base::repair_utf8(account), what);
}

// libsecret answers through the GLib main context of the thread that asked;
// every thread gets the same kind of dispatcher as the application's.
bool has_glib_loop() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
  return dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
}

bool on_main_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

std::string error_text(const QKeychain::Job& job) { return job.errorString().toStdString(); }

// A lookup's answer, shared with the job so that one arriving after the
// caller gave up is dropped.
struct Answer {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::optional<std::string> token;
};

// Each of these runs on the keychain thread; the job deletes itself after
// its finished signal.
template <class Job>
Job* make_job(const QString& key) {
  auto* job = new Job(QString::fromLatin1(service));
  job->setAutoDelete(true);
  job->setKey(key);
  return job;
}

void start_read(const QString& key, const std::shared_ptr<Answer>& answer) {
  auto* job = make_job<QKeychain::ReadPasswordJob>(key);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, answer](QKeychain::Job*) {
    std::optional<std::string> token;
    // A missing entry and every failure alike give none, silently.
    if (job->error() == QKeychain::NoError) token = job->textData().toStdString();
    {
      const std::lock_guard lock(answer->mutex);
      answer->token = std::move(token);
      answer->done = true;
    }
    answer->arrived.notify_all();
  });
  job->start();
}

void start_write(const QString& key, const QString& token, const std::string& account, const StoreAnswer& answer) {
  auto* job = make_job<QKeychain::WritePasswordJob>(key);
  job->setTextData(token);
  QObject::connect(job, &QKeychain::Job::finished, job, [account, answer](QKeychain::Job* done) {
    const bool kept = done->error() == QKeychain::NoError;
    if (!kept) warn(account, "kept", error_text(*done));
    if (answer) answer(kept);
  });
  job->start();
}

void start_delete(const QString& key, const std::string& account) {
  auto* job = make_job<QKeychain::DeletePasswordJob>(key);
  QObject::connect(job, &QKeychain::Job::finished, job, [account](QKeychain::Job* done) {
    // No token to forget is no error.
    const QKeychain::Error error = done->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
      warn(account, "forgotten", error_text(*done));
    }
  });
  job->start();
}

}  // namespace

KeychainDeviceTokens::KeychainDeviceTokens(std::chrono::milliseconds limit) : limit_(limit) {
  if (!has_glib_loop()) return;
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("keychain"));
  context_ = new QObject;
  context_->moveToThread(thread_);
  thread_->start();
}

KeychainDeviceTokens::~KeychainDeviceTokens() = default;

std::optional<std::string> KeychainDeviceTokens::load_device_token(std::string_view account) {
  if (context_ == nullptr) return std::nullopt;
  if (on_main_thread()) {
    // A caller's mistake, shown at once instead of as a window that hangs.
    ORVO_WARN(settings_target,
              "{}: the trusted-device token was asked for on the main thread, which never "
              "waits on the credential store",
              base::repair_utf8(account));
    return std::nullopt;
  }
  auto answer = std::make_shared<Answer>();
  QMetaObject::invokeMethod(
      context_, [key = qtext(account), answer] { start_read(key, answer); }, Qt::QueuedConnection);
  std::unique_lock lock(answer->mutex);
  if (!answer->arrived.wait_for(lock, limit_, [&] { return answer->done; })) return std::nullopt;
  return std::move(answer->token);
}

void KeychainDeviceTokens::store_device_token(std::string_view account, std::string_view token, StoreAnswer answer) {
  if (context_ == nullptr) {
    warn(account, "kept", std::string(no_glib_loop));
    if (answer) answer(false);
    return;
  }
  QMetaObject::invokeMethod(
      context_,
      [key = qtext(account), data = qtext(token), name = std::string(account), answer = std::move(answer)] {
        start_write(key, data, name, answer);
      },
      Qt::QueuedConnection);
}

void KeychainDeviceTokens::forget_device_token(std::string_view account) {
  if (context_ == nullptr) {
    warn(account, "forgotten", std::string(no_glib_loop));
    return;
  }
  QMetaObject::invokeMethod(
      context_, [key = qtext(account), name = std::string(account)] { start_delete(key, name); }, Qt::QueuedConnection);
}

}  // namespace orvo::window
