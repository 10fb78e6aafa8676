// Memory of a process tree, read from /proc (Linux).
import { closeSync, openSync, readFileSync, readSync, readdirSync } from "node:fs";

function childrenByParent() {
  const children = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(d)]);
    } catch {}
  }
  return children;
}

// PSS in kB of a process and all its descendants, in all and by process
// name, and their private dirty pages in all.
export function treePss(root) {
  const children = childrenByParent();
  let total = 0;
  let privateDirty = 0;
  const byName = new Map();
  const walk = (pid) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const m = /^Pss:\s+(\d+) kB/m.exec(rollup);
      if (m) {
        total += Number(m[1]);
        privateDirty += Number(/^Private_Dirty:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
        const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
        byName.set(name, (byName.get(name) ?? 0) + Number(m[1]));
      }
    } catch {}
    for (const c of children.get(pid) ?? []) walk(c);
  };
  walk(root);
  return { total, byName, privateDirty };
}

// The tree's PSS as if it ran alone on the machine, in kB: each resident
// page shared only among the tree's own processes. PSS divides a shared
// library's pages among every process on the machine that maps them, so it
// falls while another program with the same libraries (another WebKit
// window) runs and rises when that one quits, with nothing changed in the
// tree. Reads the pages' frame numbers (root only); null without them.
export function treeAlonePss(root) {
  const children = childrenByParent();
  const pids = [];
  const walk = (pid) => {
    pids.push(pid);
    for (const c of children.get(pid) ?? []) walk(c);
  };
  walk(root);
  const frames = new Map(); // frame number → how many of the tree's mappings hold it
  const perPid = [];
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, "utf8");
      fd = openSync(`/proc/${pid}/pagemap`, "r");
    } catch {
      continue;
    }
    const held = [];
    try {
      // Only the mappings with resident pages: a process reserves gigabytes it never touches.
      for (const m of smaps.matchAll(/^([0-9a-f]+)-([0-9a-f]+) [^\n]*\n(?:(?![0-9a-f]+-)[^\n]*\n)*?Rss:\s+(\d+) kB/gm)) {
        if (Number(m[3]) === 0) continue;
        const first = Number(BigInt(`0x${m[1]}`) / 4096n);
        const pages = Number(BigInt(`0x${m[2]}`) / 4096n) - first;
        const buf = Buffer.alloc(pages * 8);
        readSync(fd, buf, 0, buf.length, first * 8);
        for (let i = 0; i < pages; i++) {
          const entry = buf.readBigUInt64LE(i * 8);
          if (!(entry >> 63n)) continue; // not resident
          const frame = entry & ((1n << 55n) - 1n);
          if (frame === 0n) return null; // frame numbers hidden: not root
          held.push(frame);
          frames.set(frame, (frames.get(frame) ?? 0) + 1);
        }
      }
    } catch {
    } finally {
      closeSync(fd);
    }
    perPid.push(held);
  }
  let pages = 0;
  for (const held of perPid) for (const f of held) pages += 1 / frames.get(f);
  return Math.round(pages * 4);
}
