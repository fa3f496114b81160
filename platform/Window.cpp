#include "platform/Window.h"

#include "platform/LastError.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

QEvent::Type MessageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Qt's event queue is not built for ThreadSanitizer, which so never sees that a message is
// handed from the poster to the thread that handles or frees it: the two ends say so.
void HandOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

void TakeOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

using Reply = std::shared_ptr<std::promise<std::intptr_t>>;

// A queued message. Destroying it frees the payload and, for a sent message that was never
// handled (its window died first), releases the waiting sender with 0.
class MessageEvent final : public QEvent {
public:
    MessageEvent(Message message, Reply reply)
        : QEvent(MessageEventType()), message_(std::move(message)), reply_(std::move(reply)) {}
    ~MessageEvent() override {
        TakeOver(this);
        Answer(0);
    }

    const Message& message() const { return message_; }

    void Answer(std::intptr_t result) {
        if (reply_) {
            reply_->set_value(result);
            reply_.reset();
        }
    }

private:
    Message message_;
    Reply reply_;
};

class Dispatcher;

struct WindowTable {
    std::mutex mutex;
    std::uint32_t nextId = 1;
    std::unordered_map<std::uint32_t, Dispatcher*> windows;
};

WindowTable& Table() {
    static WindowTable table;
    return table;
}

// Lives on the owner's thread as the owner's child, so that it dies with the owner and
// every message still queued to it is freed with it.
class Dispatcher final : public QObject {
public:
    Dispatcher(std::uint32_t id, MessageHandler handler)
        : id_(id), handler_(std::make_shared<const MessageHandler>(std::move(handler))) {}

    ~Dispatcher() override {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto found = table.windows.find(id_);
        if (found != table.windows.end() && found->second == this) {
            table.windows.erase(found);
        }
    }

    void Unregister() { registered_.store(false); }

    // The handler to call at once on the owner's thread, or nullptr once unregistered.
    std::shared_ptr<const MessageHandler> ActiveHandler() const {
        return registered_.load() ? handler_ : nullptr;
    }

    bool event(QEvent* event) override {
        TakeOver(event);
        if (event->type() != MessageEventType()) {
            return QObject::event(event);
        }
        auto* message = static_cast<MessageEvent*>(event);
        // A copy of the handler, because the handler may destroy this object.
        const auto handler = ActiveHandler();
        message->Answer(handler && *handler ? (*handler)(message->message()) : 0);
        return true;
    }

private:
    const std::uint32_t id_;
    const std::shared_ptr<const MessageHandler> handler_;
    std::atomic<bool> registered_{true};
};

// Posts under the table lock: the dispatcher cannot be destroyed between the look-up and
// the post, and once it is destroyed Qt frees whatever was posted to it.
bool Deliver(WindowHandle window, std::unique_ptr<MessageEvent> event) {
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto found = table.windows.find(window.id);
        if (found != table.windows.end()) {
            HandOver(event.get());
            QCoreApplication::postEvent(found->second, event.release());
            return true;
        }
    }
    // The payload is freed here, outside the lock, in case its destructor posts a message.
    event.reset();
    SetLastError(error::InvalidHandle);
    return false;
}

} // namespace

WindowHandle RegisterWindow(QObject* owner, MessageHandler handler) {
    if (owner == nullptr) {
        SetLastError(error::InvalidParameter);
        return {};
    }
    WindowTable& table = Table();
    std::uint32_t id = 0;
    {
        std::lock_guard lock(table.mutex);
        id = table.nextId++;
    }
    auto* dispatcher = new Dispatcher(id, std::move(handler));
    if (owner->thread() != QThread::currentThread()) {
        dispatcher->moveToThread(owner->thread());
    }
    dispatcher->setParent(owner);
    std::lock_guard lock(table.mutex);
    table.windows.emplace(id, dispatcher);
    return WindowHandle{id};
}

void UnregisterWindow(WindowHandle window) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.windows.find(window.id);
    if (found == table.windows.end()) {
        return;
    }
    Dispatcher* dispatcher = found->second;
    table.windows.erase(found);
    dispatcher->Unregister();
    dispatcher->deleteLater();
}

bool IsWindow(WindowHandle window) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.windows.count(window.id) != 0;
}

QObject* WindowObject(WindowHandle window) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.windows.find(window.id);
    return found == table.windows.end() ? nullptr : found->second->parent();
}

bool PostMessage(WindowHandle window, unsigned id, std::uintptr_t wParam, std::intptr_t lParam,
                 std::any payload) {
    auto event =
        std::make_unique<MessageEvent>(Message{id, wParam, lParam, std::move(payload)}, nullptr);
    return Deliver(window, std::move(event));
}

std::intptr_t SendMessage(WindowHandle window, unsigned id, std::uintptr_t wParam,
                          std::intptr_t lParam, std::any payload) {
    Message message{id, wParam, lParam, std::move(payload)};
    std::shared_ptr<const MessageHandler> direct;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto found = table.windows.find(window.id);
        if (found == table.windows.end()) {
            SetLastError(error::InvalidHandle);
            return 0;
        }
        if (found->second->thread() == QThread::currentThread()) {
            direct = found->second->ActiveHandler();
            if (!direct || !*direct) {
                return 0;
            }
        }
    }
    if (direct) {
        return (*direct)(message);
    }
    auto reply = std::make_shared<std::promise<std::intptr_t>>();
    std::future<std::intptr_t> result = reply->get_future();
    if (!Deliver(window, std::make_unique<MessageEvent>(std::move(message), reply))) {
        return 0;
    }
    reply.reset();
    return result.get();
}

} // namespace platform
