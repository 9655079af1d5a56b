// Texts that autosave must not write back until the user changes them: a tab restored from the
// session document (the file may have been written since the session was stored), and a file of
// an opened folder that the host sent with an empty text (which is also how it sends a file it
// could not read as text). A hold is a path with the exact text it was loaded with, so it ends
// when the tab's text or path changes, whatever its tab number has become.
const held = new Map();

// The text area keeps line feeds only, so a held text is also held as it reads back from there.
export function holdUntilChanged(path, text) {
    if (!held.has(path)) {
        held.set(path, new Set());
    }
    held.get(path).add(text).add(text.replace(/\r\n?/g, "\n"));
}

export function isHeld(path, text) {
    return held.get(path)?.has(text) ?? false;
}

// The user saved this text to this path, so the file holds it now.
export function release(path, text) {
    held.get(path)?.delete(text);
}
