// Puts HTML into a canonical form before comparison, the same form as the renderer's native
// conformance test: whitespace collapsed outside <pre> and dropped next to block-level tags, tag
// names and attribute names in lower case, attributes sorted, self-closing slashes dropped.

const blockTags = new Set([
    "article", "header",     "aside",    "hgroup", "blockquote", "hr",       "iframe",   "body",
    "li",      "map",        "button",   "object", "canvas",     "ol",       "caption",  "output",
    "col",     "p",          "colgroup", "pre",    "dd",         "progress", "div",      "section",
    "dl",      "table",      "td",       "dt",     "tbody",      "embed",    "textarea", "fieldset",
    "tfoot",   "figcaption", "th",       "figure", "thead",      "footer",   "tr",       "form",
    "ul",      "h1",         "h2",       "h3",     "h4",         "h5",       "h6",       "video",
    "script",  "style",      "html",     "head",   "title",      "meta",     "link",     "input",
    "sup",
]);

const isSpace = (c) => c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\f";
const isNameCharacter = (c) => /[A-Za-z0-9-]/.test(c);

// Comments, declarations and processing instructions are kept as they are, as nameless tags.
const tagToken = (text) => ({tag: true, closing: false, name: "", text});

// Parses the tag at `start` (a "<"); answers {token, end}, or null if it is not a whole tag.
function parseTag(html, start) {
    if (html.startsWith("<!--", start)) {
        const end = html.indexOf("-->", start + 4);
        return end < 0 ? null : {token: tagToken(html.slice(start, end + 3)), end: end + 3};
    }
    let i = start + 1;
    if (html[i] === "!" || html[i] === "?") {
        const end = html.indexOf(">", i);
        return end < 0 ? null : {token: tagToken(html.slice(start, end + 1)), end: end + 1};
    }
    const closing = html[i] === "/";
    if (closing) {
        i++;
    }
    const nameStart = i;
    while (i < html.length && isNameCharacter(html[i])) {
        i++;
    }
    if (i === nameStart) {
        return null;
    }
    const name = html.slice(nameStart, i).toLowerCase();
    const attributes = [];
    for (;;) {
        while (i < html.length && isSpace(html[i])) {
            i++;
        }
        if (i >= html.length) {
            return null;
        }
        if (html[i] === ">") {
            i++;
            break;
        }
        if (html[i] === "/" && html[i + 1] === ">") {
            i += 2;
            break;
        }
        const attributeStart = i;
        while (i < html.length && !isSpace(html[i]) && !"=>/".includes(html[i])) {
            i++;
        }
        if (i === attributeStart) {
            return null;
        }
        const attribute = html.slice(attributeStart, i).toLowerCase();
        let value = "";
        if (html[i] === "=") {
            i++;
            let text;
            if (html[i] === "\"" || html[i] === "'") {
                const end = html.indexOf(html[i], i + 1);
                if (end < 0) {
                    return null;
                }
                text = html.slice(i + 1, end);
                i = end + 1;
            } else {
                const valueStart = i;
                while (i < html.length && !isSpace(html[i]) && html[i] !== ">") {
                    i++;
                }
                text = html.slice(valueStart, i);
            }
            value = `="${text}"`;
        }
        attributes.push([attribute, value]);
    }
    // Sorted as pairs of byte strings, as the native normaliser sorts them.
    attributes.sort((a, b) => compare(a[0], b[0]) || compare(a[1], b[1]));
    const text = (closing ? "</" : "<") + name +
        attributes.map(([key, value]) => ` ${key}${value}`).join("") + ">";
    return {token: {tag: true, closing, name, text}, end: i};
}

function compare(a, b) {
    return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

// Returns the canonical form of `html`.
export function normaliseHtml(html) {
    const tokens = [];
    let text = "";
    const flushText = () => {
        if (text !== "") {
            tokens.push({text});
            text = "";
        }
    };
    for (let pos = 0; pos < html.length;) {
        const parsed = html[pos] === "<" ? parseTag(html, pos) : null;
        if (parsed !== null) {
            flushText();
            tokens.push(parsed.token);
            pos = parsed.end;
        } else {
            text += html[pos++];
        }
    }
    flushText();

    let out = "";
    let preDepth = 0;
    const isBlock = (token) => token.tag === true && blockTags.has(token.name);
    tokens.forEach((token, t) => {
        if (token.tag) {
            if (token.name === "pre") {
                preDepth += token.closing ? -1 : 1;
            }
            out += token.text;
            return;
        }
        if (preDepth > 0) {
            out += token.text;
            return;
        }
        let collapsed = token.text.replace(/[ \t\n\r\f]+/g, " ");
        if ((t === 0 || isBlock(tokens[t - 1])) && collapsed.startsWith(" ")) {
            collapsed = collapsed.slice(1);
        }
        if ((t + 1 === tokens.length || isBlock(tokens[t + 1])) && collapsed.endsWith(" ")) {
            collapsed = collapsed.slice(0, -1);
        }
        out += collapsed;
    });
    return out;
}
