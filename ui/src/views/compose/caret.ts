// Caret helpers for the body editor's editable element.

export function selectionIn(root: HTMLElement): Range | null {
  const sel = root.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  return root.contains(range.commonAncestorContainer) ? range : null;
}

export function placeCaret(node: Node, offset: number) {
  const sel = node.ownerDocument?.getSelection();
  if (!sel) return;
  const range = node.ownerDocument!.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}

export function caretToEnd(root: HTMLElement) {
  const last = root.lastChild;
  // Before the closing line break that only holds the caret on an empty line.
  if (last && last.nodeName === "BR" && last.previousSibling?.nodeName === "BR") {
    placeCaret(root, root.childNodes.length - 1);
  } else {
    placeCaret(root, root.childNodes.length);
  }
}

function hasContentAfter(node: Node): boolean {
  for (let n = node.nextSibling; n; n = n.nextSibling) {
    if (n.nodeType !== 3 || (n.nodeValue ?? "") !== "") return true;
  }
  return false;
}

// Inserts nodes at the caret (replacing a selection) and puts the caret
// after them. A line break that ends the content gets a second one so
// that the caret can stand on the new empty line.
export function insertAtCaret(root: HTMLElement, nodes: Node[]) {
  let range = selectionIn(root);
  if (!range) {
    caretToEnd(root);
    range = selectionIn(root);
    if (!range) return;
  }
  range.deleteContents();
  const frag = root.ownerDocument.createDocumentFragment();
  for (const n of nodes) frag.appendChild(n);
  const last = nodes[nodes.length - 1];
  range.insertNode(frag);
  if (!last) return;
  const after = last.nextSibling;
  if (after && after.nodeType === 3 && (after.nodeValue ?? "") === "") after.parentNode!.removeChild(after);
  if (last.nodeName === "BR" && !hasContentAfter(last)) {
    last.parentNode!.insertBefore(root.ownerDocument.createElement("br"), last.nextSibling);
  }
  const parent = last.parentNode!;
  if (last.nodeType === 3) placeCaret(last, (last.nodeValue ?? "").length);
  else placeCaret(parent, Array.prototype.indexOf.call(parent.childNodes, last) + 1);
}

// Text with line breaks as nodes.
export function textNodes(doc: Document, text: string): Node[] {
  const out: Node[] = [];
  text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .forEach((line, i) => {
      if (i > 0) out.push(doc.createElement("br"));
      if (line !== "") out.push(doc.createTextNode(line));
    });
  return out;
}
