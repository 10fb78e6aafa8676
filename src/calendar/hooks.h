#pragma once
// Installs the invitation loader and the calendar preferences behind the
// background jobs' seams (done once at start-up).
namespace calendar {

void install_hooks();

}  // namespace calendar
