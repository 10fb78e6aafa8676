#pragma once
// Installs the invitation loader and the calendar preferences behind the
// background jobs' seams (done when the commands are registered).
namespace calendar {

void install_hooks();

}  // namespace calendar
