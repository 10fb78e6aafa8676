// A few DOM nodes for unit tests of code that only builds and walks trees.

export class FakeNode {
  childNodes: FakeNode[] = [];
  attrs = new Map<string, string>();
  constructor(
    public nodeType: number,
    public nodeName: string,
    public nodeValue: string | null,
    public ownerDocument: FakeDocument,
  ) {}
  get firstChild() {
    return this.childNodes[0] ?? null;
  }
  get lastChild() {
    return this.childNodes[this.childNodes.length - 1] ?? null;
  }
  parent: FakeNode | null = null;
  get previousSibling(): FakeNode | null {
    if (!this.parent) return null;
    const i = this.parent.childNodes.indexOf(this);
    return i > 0 ? this.parent.childNodes[i - 1] : null;
  }
  append(...nodes: FakeNode[]) {
    for (const n of nodes) n.parent = this;
    this.childNodes.push(...nodes);
    return this;
  }
  replaceChildren(...nodes: FakeNode[]) {
    this.childNodes = [];
    this.append(...nodes);
  }
  getAttribute(name: string) {
    return this.attrs.get(name) ?? null;
  }
  setAttribute(name: string, value: string) {
    this.attrs.set(name, value);
  }
}

export class FakeDocument {
  createElement(tag: string) {
    return new FakeNode(1, tag.toUpperCase(), null, this);
  }
  createTextNode(text: string) {
    return new FakeNode(3, "#text", text, this);
  }
}

// el("div", "text", el("br")) builds a small tree.
export function el(tag: string, ...children: (FakeNode | string)[]): FakeNode {
  const doc = new FakeDocument();
  const node = doc.createElement(tag);
  for (const c of children) node.append(typeof c === "string" ? doc.createTextNode(c) : c);
  return node;
}

export function markup(node: FakeNode): string {
  return node.childNodes
    .map((c) => {
      if (c.nodeType === 3) return JSON.stringify(c.nodeValue);
      const attrs = [...c.attrs].map(([k, v]) => ` ${k}=${v}`).join("");
      return `<${c.nodeName.toLowerCase()}${attrs}>${markup(c)}`;
    })
    .join("");
}
