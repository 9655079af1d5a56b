// The shell's page object: window.__VELTO__ with the command call, and the internal call that
// the plugins' page API scripts build on. Runs in every page of ours before the page's scripts.
(() => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.velto;
    if (!channel || window.__VELTO_INTERNALS__) {
        return;
    }
    // Filled in by the shell for each run; frames that did not receive this script cannot know it.
    const token = "@TOKEN@";

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(binary);
    }

    // A call travels as one JSON text: the name with the arguments unchanged, or, for a raw
    // byte buffer, the bytes in Base64 so that the host can tell the two apart.
    function encode(cmd, args) {
        if (args instanceof ArrayBuffer) {
            return {token, cmd, bytes: toBase64(new Uint8Array(args))};
        }
        if (ArrayBuffer.isView(args)) {
            return {
                token,
                cmd,
                bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)),
            };
        }
        return {token, cmd, payload: args === undefined ? {} : args};
    }

    // Resolves with the parsed JSON reply (or the bytes of a binary reply); rejects with the
    // error text as a plain string.
    function invoke(cmd, args) {
        let message;
        try {
            message = JSON.stringify(encode(String(cmd), args));
        } catch (error) {
            return Promise.reject(String(error && error.message ? error.message : error));
        }
        return channel.postMessage(message).then(
            (reply) => (typeof reply === "string" ? JSON.parse(reply) : reply), (error) => {
                throw error instanceof Error ? error.message : String(error);
            });
    }

    Object.defineProperty(window, "__VELTO_INTERNALS__", {
        value: Object.freeze({invoke}),
        enumerable: false,
        writable: false,
        configurable: false,
    });
    window.__VELTO__ = {core: {invoke}};
})();
