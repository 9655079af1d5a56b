// The clipboard plugin's page functions, as window.__VELTO__.clipboardManager.
(() => {
    const internals = window.__VELTO_INTERNALS__;
    if (!window.__VELTO__ || !internals) {
        return;
    }
    const call = (command, args) => internals.invoke(`plugin:clipboard-manager|${command}`, args);

    // Images travel as plain byte arrays; anything else (a path, an already encoded record) is
    // passed on as it is.
    function imageValue(image) {
        if (image instanceof ArrayBuffer) {
            return Array.from(new Uint8Array(image));
        }
        if (ArrayBuffer.isView(image)) {
            return Array.from(new Uint8Array(image.buffer, image.byteOffset, image.byteLength));
        }
        return image;
    }

    window.__VELTO__.clipboardManager = {
        clear: () => call("clear"),
        readImage: () => call("read_image"),
        readText: () => call("read_text"),
        writeHtml: (html, altText) => call("write_html", {html, altText}),
        writeImage: (image) => call("write_image", {image: imageValue(image)}),
        writeText: (text, options = {}) => call("write_text", {text, label: options.label}),
    };
})();
