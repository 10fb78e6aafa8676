// The bundle's entry: the test's init script calls this with its options.
import { installFixtureCore } from "./core";

(window as unknown as { __tbInstallFixtureCore: typeof installFixtureCore }).__tbInstallFixtureCore =
  installFixtureCore;
