// The dialog plugin's page functions, as window.__VELTO__.dialog.
(() => {
    const internals = window.__VELTO_INTERNALS__;
    if (!window.__VELTO__ || !internals) {
        return;
    }
    const call = (command, args) => internals.invoke(`plugin:dialog|${command}`, args);

    // The second argument is either the title or an options object.
    function messageArgs(message, options) {
        const settings = typeof options === "string" ? {title: options} : options || {};
        return {
            message: String(message),
            title: settings.title,
            kind: settings.kind,
            okLabel: settings.okLabel,
            cancelLabel: settings.cancelLabel,
        };
    }

    window.__VELTO__.dialog = {
        ask: (message, options) => call("ask", messageArgs(message, options)),
        confirm: (message, options) => call("confirm", messageArgs(message, options)),
        message: (message, options) => call("message", messageArgs(message, options)),
        open: (options = {}) => {
            Object.freeze(options);
            return call("open", {options});
        },
        save: (options = {}) => {
            Object.freeze(options);
            return call("save", {options});
        },
    };
})();
