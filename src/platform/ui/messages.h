// Posted window messages: worker threads post, the user-interface thread
// delivers. One queue, first in first out across all posting threads;
// delivered while the user-interface thread waits in a message loop, also
// while a message box or a modal dialog is open.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace plat {

constexpr unsigned WM_USER = 0x0400;

using WindowHandle = std::uintptr_t;  // 0 is no window
using MessageHandler =
    std::function<std::intptr_t(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;

// Registers a window that receives posted messages through its handler, on
// the user-interface thread.
WindowHandle CreateMessageWindow(MessageHandler handler);
// Messages still queued for the window, and later posts, are dropped.
void DestroyMessageWindow(WindowHandle window);
bool IsMessageWindow(WindowHandle window);

// Queues a message; callable from any thread, never blocks. False when the
// window does not exist (the message is dropped).
bool PostWindowMessage(WindowHandle window, unsigned msg, std::uintptr_t wParam = 0,
                       std::intptr_t lParam = 0);

// Marks messages of a window as notices that only tell it to look at shared
// state again (a progress value, a status text, lines waiting in a ring).
// While such a notice waits in the queue, a post of the same notice (same
// parameters) adds nothing: the one waiting is delivered after the state
// changed. A notice posted while no other message waits is delivered
// within kNoticeDelayMs rather than at once (at once on the test clock),
// so that a thread posting thousands in a row wakes the user-interface
// thread a few times, not thousands. Other messages are delivered as
// before, and notices queued ahead of them are delivered with them; the
// order of delivery stays the order of the queue.
inline constexpr int kNoticeDelayMs = 50;
void SetNoticeMessages(WindowHandle window, std::initializer_list<unsigned> messages);
// Makes the notices waiting in the queue due at once (from any thread): a
// state that must be looked at now, such as a ring of texts that fills up
// faster than the delay lets its reader come.
void HurryNotices();

// The user-interface thread is the thread that called MarkUiThread (the
// start of main, and of every test that delivers messages).
void MarkUiThread();
bool IsUiThread();

// Delivers every message queued now (not those that handlers post meanwhile
// beyond the ones present at the call). User-interface thread only. Returns
// how many were delivered.
int PumpMessages();

// Delivers messages until done() is true. done() is checked before every
// wait and after every delivered message and every WakeMessageLoop().
void RunMessageLoopUntil(const std::function<bool()>& done);

// Makes a waiting message loop check its condition again (from any thread).
void WakeMessageLoop();

// The number of messages waiting.
std::size_t QueuedMessageCount();

// Delivers the oldest waiting message, if any. User-interface thread only.
bool DeliverOneMessage();

// How long the waiting messages may still wait before the oldest is due: -1
// when none waits, 0 when one is due now (a message that is not a notice
// makes every message ahead of it due), else the milliseconds until the
// first notice is due. A loop of a window system that delivers the messages
// itself waits this long, so that notices keep their pace there too.
int MsUntilMessageDue();

// The event loop of a window system, which delivers the posted messages
// itself (the window back end installs one). While one is installed,
// RunMessageLoopUntil runs `run`, and every post and every WakeMessageLoop
// calls `notify` (from any thread): run must then deliver the waiting
// messages and check done() again.
struct ExternalMessageLoop {
    std::function<void(const std::function<bool()>& done)> run;
    std::function<void()> notify;
};
// nullptr goes back to the loop of this module.
void SetExternalMessageLoop(std::shared_ptr<ExternalMessageLoop> loop);

namespace testing {
// The queue as a program finds it when it starts: every window destroyed,
// every waiting message dropped, no user-interface thread marked.
void ResetMessageQueue();
}  // namespace testing

}  // namespace plat
