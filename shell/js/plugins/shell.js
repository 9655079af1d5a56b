// The shell plugin's page functions, as window.__VELTO__.shell.
(() => {
    const internals = window.__VELTO_INTERNALS__;
    if (!window.__VELTO__ || !internals) {
        return;
    }
    const call = (command, args) => internals.invoke(`plugin:shell|${command}`, args);

    class Child {
        constructor(pid) {
            this.pid = pid;
        }

        // Text is written as it is; bytes as an array of byte values.
        write(data) {
            const buffer = typeof data === "string" ? data : Array.from(new Uint8Array(data));
            return call("stdin_write", {pid: this.pid, buffer});
        }

        kill() {
            return call("kill", {pid: this.pid});
        }
    }

    class Command {
        constructor(program, args = [], options = {}) {
            this.program = program;
            this.args = typeof args === "string" ? [args] : args;
            this.options = options;
        }

        static create(program, args, options) {
            return new Command(program, args, options);
        }

        execute() {
            return call("execute", {program: this.program, args: this.args, options: this.options});
        }

        spawn() {
            return call("spawn", {program: this.program, args: this.args, options: this.options})
                .then((pid) => new Child(pid));
        }
    }

    window.__VELTO__.shell = {
        Child,
        Command,
        open: (path, openWith) => call("open", {path, with: openWith}),
    };
})();
