#pragma once
// A loopback TCP port that nothing listens on (bound once, then closed).
namespace testing_support {
int free_port();
}
