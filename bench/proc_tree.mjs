// Memory of a process tree, read from /proc (Linux).
import { readFileSync, readdirSync } from "node:fs";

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
