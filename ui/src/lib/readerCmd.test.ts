import { describe, expect, test } from "vitest";
import { ReaderCommands, takeReaderCommands, type ReaderCommand } from "./readerCmd";

// A reader as the thread view subscribes one: every word it is handed, in order.
function mountReader(commands: ReaderCommands, threadId: string) {
  const got: ReaderCommand[] = [];
  const unmount = takeReaderCommands(commands, threadId, (w) => got.push(w));
  return { got, unmount };
}

describe("the reader's commands", () => {
  test("a word given before the reader mounts reaches it once it does, and only once", () => {
    const commands = new ReaderCommands();
    commands.show("t1");
    commands.send("t1", "archive");
    commands.send("t1", "star");
    const reader = mountReader(commands, "t1");
    expect(reader.got).toEqual(["archive", "star"]);
    commands.send("t1", "reply");
    expect(reader.got).toEqual(["archive", "star", "reply"]);
    reader.unmount();
    expect(mountReader(commands, "t1").got).toEqual([]);
  });

  test("a word meant for another thread never reaches this one", () => {
    const commands = new ReaderCommands();
    commands.send("t1", "trash");
    expect(mountReader(commands, "t2").got).toEqual([]);
    // The window moved on before t1's reader mounted: coming back later does not trash it.
    commands.show("t2");
    commands.show("t1");
    expect(mountReader(commands, "t1").got).toEqual([]);
  });

  test("an unmounted reader hears nothing more", () => {
    const commands = new ReaderCommands();
    const reader = mountReader(commands, "t1");
    reader.unmount();
    commands.send("t1", "done");
    expect(reader.got).toEqual([]);
    expect(mountReader(commands, "t1").got).toEqual(["done"]);
  });
});
