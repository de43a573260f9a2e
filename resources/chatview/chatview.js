// The conversation page's functions. The program calls them through runJavaScript with one
// JSON argument; every value it passes is data and reaches the page only through
// textContent, attribute setters and URL encoding, never as markup or script.
'use strict';

var tolva = (function () {
    // Known only to the program and to this closure: an internal link without it is refused.
    var nonce = '';
    var layout = document.documentElement.getAttribute('data-layout') || 'single';

    function el(tag, className, text) {
        var node = document.createElement(tag);
        if (className)
            node.className = className;
        if (text !== undefined && text !== null)
            node.textContent = String(text);
        return node;
    }

    function body() { return document.getElementById('id_body'); }

    // The one way from the page to the program: a followed link "http://about-" + action +
    // "/?" + its arguments + "#" + the page's nonce. The arguments are the ids the program
    // gave the page: msg (a message id), code (an attachment's code), id (a user or transfer
    // id) and, for the picture viewer, the page's pictures as pmsg/pcode pairs.
    function link(action, args) {
        if (!/^[a-z]+$/.test(action) || !nonce)
            return;
        args = args || {};
        var items = [];
        function add(key, value) {
            items.push(key + '=' + encodeURIComponent(String(value)));
        }
        ['msg', 'code', 'id'].forEach(function (key) {
            if (args[key] !== undefined && args[key] !== null && args[key] !== '')
                add(key, args[key]);
        });
        (args.pictures || []).forEach(function (p) {
            add('pmsg', p.msg);
            add('pcode', p.code);
        });
        var a = document.createElement('a');
        a.href = 'http://about-' + action + '/' + (items.length ? '?' + items.join('&') : '') +
                 '#' + nonce;
        a.style.display = 'none';
        document.head.appendChild(a);
        var ev = document.createEvent('MouseEvents');
        ev.initEvent('click', false, true);
        a.dispatchEvent(ev);
        document.head.removeChild(a);
    }

    function setSkin(skin) {
        var root = document.documentElement;
        root.classList.toggle('dark', skin.style === 'dark');
        root.classList.toggle('picture', !!skin.background);
        var s = root.style;
        if (skin.page)
            s.setProperty('--page', String(skin.page));
        if (skin.accent)
            s.setProperty('--accent', skin.accent);
        if (skin.font)
            s.setProperty('--font', JSON.stringify(String(skin.font)) +
                          ', "Noto Sans CJK SC", "Noto Sans", sans-serif');
        if (skin.fontSize)
            s.setProperty('--font-size', Number(skin.fontSize) + 'pt');
        var b = body().style;
        if (skin.background) {
            b.backgroundImage = 'url(' + JSON.stringify(String(skin.background)) + ')';
            b.backgroundPosition = -Number(skin.left || 0) + 'px ' +
                                   -Number(skin.top || 0) + 'px';
        } else {
            b.backgroundImage = '';
            b.backgroundPosition = '';
        }
        showAuthorColours();
    }

    function init(args) {
        nonce = String(args.nonce);
        me = args.me ? String(args.me) : '';
        if (args.skin)
            setSkin(args.skin);
        if (args.voice) {
            voice.rest = String(args.voice.rest || '');
            voice.playing = String(args.voice.playing || '');
        }
        if (args.notice) {
            noticeClose.rest = String(args.notice.rest || '');
            noticeClose.hover = String(args.notice.hover || '');
        }
        setEmotions(args.emotions);
        setDense(args.dense);
    }

    // The pack's pictures that have a 2x drawing: their address -> its address.
    var dense = Object.create(null);

    function setDense(map) {
        dense = Object.create(null);
        Object.keys(map || {}).forEach(function (url) {
            var twice = String(map[url]);
            // A srcset candidate is one address without spaces or commas.
            if (twice && !/[\s,]/.test(twice))
                dense[String(url)] = twice;
        });
    }

    // Shows a picture the program gave; on a screen of more than 1x a pack picture's 2x
    // drawing where it has one, at the picture's own size (a 2x candidate of srcset).
    function setPicture(img, url) {
        url = String(url || '');
        var twice = window.devicePixelRatio > 1 ? dense[url] : undefined;
        if (twice)
            img.srcset = twice + ' 2x';
        else
            img.removeAttribute('srcset');
        img.src = url;
    }

    var emotions = [];
    var emotionPattern = null;
    var me = '';
    var noticeClose = { rest: '', hover: '' };

    function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

    // Emotion codes and their pictures, in the pack's order (an earlier code wins). A screen
    // of more than 1x shows an emotion's 2x drawing where it has one; the style sheet keeps
    // every emotion at its logical size, so the 2x drawing gives detail, not size.
    function setEmotions(list) {
        emotions = [];
        var codes = [];
        var dense = window.devicePixelRatio > 1;
        (list || []).forEach(function (e) {
            if (e.code && e.url) {
                var url = dense && e.url2x ? e.url2x : e.url;
                emotions.push({ code: String(e.code).toLowerCase(), url: String(url) });
                codes.push(escapeRegExp(String(e.code)));
            }
        });
        emotionPattern = codes.length ? codes.join('|') : null;
    }

    // An outside address: http, https or www.; an address whose host, as the browser reads
    // it (escapes decoded, user and port dropped), is one of the program's actions
    // ("about-...") is only text, however it is spelled.
    function linkTarget(text) {
        var href = /^www\./i.test(text) ? 'http://' + text : text;
        var url;
        try {
            url = new URL(href);
        } catch (e) {
            return null;
        }
        if (url.protocol !== 'http:' && url.protocol !== 'https:')
            return null;
        return /^about-/i.test(url.hostname) ? null : href;
    }

    // Message text as nodes: addresses become outside links, emotion codes pictures, the
    // rest text; nothing of the text is ever read as markup.
    function renderText(target, text) {
        text = String(text || '').replace(/\r\n?/g, '\n');
        var pattern = new RegExp('(https?:\/\/[^\\s]+|www\\.[^\\s]+)' +
                                 (emotionPattern ? '|(' + emotionPattern + ')' : ''), 'gi');
        var last = 0, match;
        while ((match = pattern.exec(text)) !== null) {
            if (match.index > last)
                target.appendChild(document.createTextNode(text.slice(last, match.index)));
            if (match[1]) {
                var href = linkTarget(match[1]);
                if (href) {
                    var a = el('a', 'link', match[1]);
                    a.href = href;
                    target.appendChild(a);
                } else {
                    target.appendChild(document.createTextNode(match[1]));
                }
            } else {
                var code = match[2].toLowerCase();
                var found = emotions.filter(function (e) { return e.code === code; })[0];
                var img = el('img', 'emotion');
                img.src = found.url;
                img.alt = match[2];
                target.appendChild(img);
            }
            last = pattern.lastIndex;
        }
        if (last < text.length)
            target.appendChild(document.createTextNode(text.slice(last)));
    }

    // "@" and the name, "-", the user id: the id follows the last dash, as a name may hold
    // dashes of its own.
    function mentionNode(inner, live) {
        var dash = inner.lastIndexOf('-');
        var mention = el('span', 'mention', dash > 0 ? inner.slice(0, dash) : inner);
        if (live && me && dash > 0 && inner.slice(dash + 1) === me) {
            mention.classList.add('me');
            showMentionBar();
        }
        return mention;
    }

    function pictureNode(part) {
        var img = el('img', 'imageList');
        img.id = 'img_' + part.id;
        setPicture(img, part.src);
        img.alt = '';
        img.setAttribute('data-msg', String(part.msg || ''));
        img.setAttribute('data-code', String(part.code || ''));
        if (part.menu)
            img.setAttribute('data-menu', '1');
        img.title = part.waiting ? '正在加载图片...' : '双击查看原图';
        if (part.width > 0) {
            img.style.width = Number(part.width) + 'px';
            img.style.height = Number(part.height) + 'px';
        }
        img.addEventListener('dblclick', function () {
            if (!img.classList.contains('failed'))
                imageDbclick(img.getAttribute('data-msg'), img.getAttribute('data-code'));
        });
        return img;
    }

    function voiceNode(part) {
        var wrap = el('span', 'voice');
        var audio = el('audio', 'audio');
        audio.id = 'audio_' + part.id;
        audio.preload = 'metadata';
        audio.src = part.src;
        var box = el('div', 'box');
        box.id = 'box_' + part.id;
        var icon = el('img', '');
        setPicture(icon, part.icon || voice.rest);
        icon.alt = '';
        box.appendChild(icon);
        box.appendChild(el('span', ''));
        box.addEventListener('click', function () { playAudio(box); });
        audio.addEventListener('ended', function () {
            setPicture(icon, voice.rest || part.icon);
        });
        wrap.appendChild(audio);
        wrap.appendChild(box);
        return wrap;
    }

    // A link of a card: inert while it has no text or is disabled (the transfer fills it in
    // later). Its action acts on the card's attachment, named by message and code.
    function cardLink(part, item) {
        var a = el('a', '', item.text);
        if (item.id)
            a.id = item.id;
        a.href = '#';
        a.setAttribute('data-action', String(item.action));
        a.addEventListener('click', function (ev) {
            ev.preventDefault();
            ev.stopPropagation();
            if (a.textContent !== '' && !a.hasAttribute('data-disabled'))
                link(a.getAttribute('data-action'), { msg: part.msg, code: part.code });
        });
        return a;
    }

    // A card's link bar shows only while one of its links has a text.
    function syncBar(bar) {
        if (!bar)
            return;
        var shown = Array.prototype.some.call(bar.getElementsByTagName('a'), function (a) {
            return a.textContent !== '';
        });
        bar.style.display = shown ? '' : 'none';
    }

    function fitInMiddle(node, full) {
        if (!node.isConnected || node.clientWidth === 0 || node.scrollWidth <= node.clientWidth)
            return;
        var dot = full.lastIndexOf('.');
        var ext = dot > 0 ? full.slice(dot) : '';
        var chars = Array.from(dot > 0 ? full.slice(0, dot) : full);
        for (var keep = chars.length - 1; keep > 1 && node.scrollWidth > node.clientWidth; --keep) {
            var head = Math.ceil(keep * 0.7);
            node.textContent = chars.slice(0, head).join('') + '...' +
                chars.slice(chars.length - (keep - head)).join('') + ext;
        }
    }

    // A file of any kind: an icon tile, the name and a status, then its links.
    function cardNode(part) {
        var card = el('div', 'file-card');
        var main = el('a', 'file_a');
        if (part.cardId)
            main.id = 'afile_' + part.id;
        main.href = '#';
        main.addEventListener('click', function (ev) {
            ev.preventDefault();
            link('openfile', { msg: part.msg, code: part.code });
        });
        var tile = fileTile(part);
        if (part.iconId)
            tile.id = 'file_' + part.id;
        main.appendChild(tile);
        var info = fileInfo(part);
        if (part.statusId)
            info.lastChild.id = 'span_' + part.id;
        main.appendChild(info);
        card.appendChild(main);
        var bar = el('div', 'file_check');
        (part.links || []).forEach(function (item) { bar.appendChild(cardLink(part, item)); });
        if (bar.childNodes.length)
            card.appendChild(bar);
        syncBar(bar);
        return card;
    }

    // A card's tile: the file type's picture, or its extension where it has none.
    function fileTile(part) {
        var tile = el('div', 'file-icon ' + String(part.icon || 'type'),
                      part.iconUrl || part.icon === 'warning' ? '' : part.ext);
        if (part.iconUrl) {
            var icon = el('img', '');
            icon.src = String(part.iconUrl);
            icon.alt = String(part.ext || '');
            tile.classList.add('picture');
            tile.appendChild(icon);
        } else if (part.icon === 'warning') {
            tile.textContent = '!';
        }
        return tile;
    }

    // A card's name and status.
    function fileInfo(part) {
        var info = el('div', 'file-info');
        var name = el('span', 'file-name', part.name);
        name.title = String(part.title || '');
        info.appendChild(name);
        // The whole name where it fits; once the card is laid out, a name too long for it is
        // cut in the middle, keeping its end and its extension.
        requestAnimationFrame(function () { fitInMiddle(name, String(part.name || '')); });
        info.appendChild(el('span', 'file-status', part.status));
        return info;
    }

    // A transfer told in the conversation (a file offered, taken or refused outside a
    // message): an entry as a message's, with the sender's face, whose card and links act on
    // the transfer by its session id. A notice whose guard element is on the page already
    // (the message's own card shows the transfer) is not added.
    function addFileNotice(n) {
        if (n.guard && document.getElementById(n.guard))
            return;
        var outer = el('div', n.own ? 'receiver' : 'sender');
        outer.classList.add('filenotice');
        if (n.userId)
            outer.setAttribute('data-userid', String(n.userId));
        outer.appendChild(el('div', 'timeline', n.time));
        var act = function (action) {
            return function (ev) {
                ev.preventDefault();
                ev.stopPropagation();
                link(action, { id: n.sid });
            };
        };
        var card = el('div', 'file-card');
        var main = el('a', 'file_a');
        main.href = '#';
        main.addEventListener('click', act('opentransfilefile'));
        main.appendChild(fileTile(n));
        main.appendChild(fileInfo(n));
        card.appendChild(main);
        if ((n.links || []).length) {
            var bar = el('div', 'file_check');
            n.links.forEach(function (item) {
                var a = el('a', '', item[0]);
                a.href = '#';
                a.addEventListener('click', act(item[1]));
                bar.appendChild(a);
            });
            card.appendChild(bar);
        }
        var bubble = el('div', 'content_text');
        bubble.appendChild(card);
        var column = el('div', 'column');
        column.appendChild(bubble);
        var row = el('div', 'row');
        row.appendChild(face({ face: n.face, name: n.sender, userId: n.userId }, false));
        row.appendChild(column);
        outer.appendChild(row);
        place(outer, false);
        scrollToEnd();
    }

    function noteNode(part) {
        var note = el('div', 'file-note');
        if (part.icon) {
            var img = el('img', '');
            setPicture(img, part.icon);
            img.alt = '';
            note.appendChild(img);
        }
        note.appendChild(el('span', '', part.text));
        return note;
    }

    // A transfer record: links to the received file and its folder once it completed.
    function transferNode(part) {
        var span = el('span', 'file-transfer');
        if (part.complete) {
            [['打开文件', 'opentransfilefile'], ['打开文件夹', 'opentransfiledir']]
                .forEach(function (item) {
                    var a = el('a', '', item[0]);
                    a.href = '#';
                    a.addEventListener('click', function (ev) {
                        ev.preventDefault();
                        link(item[1], { msg: part.msg, id: part.transferId });
                    });
                    span.appendChild(a);
                });
        }
        return span;
    }

    var partBuilders = { image: pictureNode, audio: voiceNode, card: cardNode, note: noteNode,
                         transfer: transferNode };

    // A message's content, as the program split it: its elements (attachments, found among the
    // parts by their codes, and mentions "[Msg_UserId]@name-id[/Msg_UserId]", highlighted when
    // they name the signed-in user) and the typed text between them. An element without a part
    // shows as text.
    function renderContent(target, pieces, live, parts) {
        parts = (parts || []).filter(function (p) { return p && p.code; });
        var list = pieces || [];
        for (var i = 0; i < list.length; ++i) {
            var piece = list[i] || {};
            if (piece.code === undefined) {
                renderText(target, piece.text);
                continue;
            }
            var code = String(piece.code), found = code.toLowerCase();
            var part = parts.filter(function (p) {
                return String(p.code).toLowerCase() === found;
            })[0];
            if (part && partBuilders[part.kind]) {
                target.appendChild(partBuilders[part.kind](part));
                // Whatever follows a transfer record is its values, not text.
                if (part.kind === 'transfer')
                    return;
            } else if (/^\[Msg_UserId\][\s\S]*\[\/Msg_UserId\]$/.test(code)) {
                target.appendChild(mentionNode(code.slice(12, -13), live));
            } else {
                renderText(target, code);
            }
        }
    }

    function showMentionBar() {
        if (layout !== 'group' || document.getElementById('botCenter'))
            return;
        var bar = el('div', '', '有人@你,点击查看');
        bar.id = 'botCenter';
        bar.addEventListener('click', function () { click_scroll(); });
        if (noticeClose.rest) {
            var close = el('img', 'close');
            setPicture(close, noticeClose.rest);
            close.addEventListener('mouseover', function () {
                setPicture(close, noticeClose.hover || noticeClose.rest);
            });
            close.addEventListener('mouseout', function () {
                setPicture(close, noticeClose.rest);
            });
            close.addEventListener('click', function (ev) {
                ev.stopPropagation();
                closeNotice();
            });
            bar.appendChild(close);
        }
        body().appendChild(bar);
    }

    // The colour a CSS colour text stands for, as [red, green, blue, alpha] (0 to 255, alpha
    // 0 to 1); null for a text that is no colour.
    function colourOf(text) {
        var probe = document.createElement('span');
        probe.style.color = 'rgba(0, 0, 0, 0)';
        probe.style.color = String(text);
        document.documentElement.appendChild(probe);
        var m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(probe).color);
        probe.remove();
        if (!m)
            return null;
        var v = m[1].split(',').map(function (x) { return parseFloat(x); });
        return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    }
    function luminance(c) {
        var f = function (x) {
            x /= 255;
            return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
    }
    // Whether an author's colour reads (4.5:1) on the surface of that custom property; a
    // surface the page shows through (over a picture) counts as its colour.
    function readsOn(colour, surfaceProperty) {
        var c = colourOf(colour);
        var s = colourOf(getComputedStyle(document.documentElement)
                             .getPropertyValue(surfaceProperty));
        if (!c || !s)
            return true;
        var a = luminance(c), b = luminance(s);
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) >= 4.5;
    }
    // An author's colour shows where it reads on its surface; elsewhere (a dark colour on the
    // dark style's bubbles) the surface's own text colour stands in. The colour stays on the
    // text, so that each change of skin decides again.
    function showAuthorColour(node) {
        var colour = node.getAttribute('data-author-color');
        var surface = node.getAttribute('data-author-surface');
        node.style.color = colour && readsOn(colour, surface) ? colour : '';
    }
    function showAuthorColours() {
        Array.prototype.forEach.call(document.querySelectorAll('[data-author-color]'),
                                     showAuthorColour);
    }

    // The author's font: family, size, styles and colour, set through the style object so
    // that no value can leave its property. The colour is measured against ASurface, the
    // custom property of what the text lies on.
    function applyFont(node, font, history, surface) {
        if (!font)
            return;
        var st = node.style;
        var family = String(font.name || '').replace(/["\\\u0000-\u001f]/g, '');
        if (family)
            st.fontFamily = '"' + family + '", var(--font)';
        if (font.size > 0)
            st.fontSize = Number(font.size) + 'pt';
        if (history) {
            st.color = '#808080';
        } else if (font.color) {
            node.setAttribute('data-author-color', String(font.color));
            node.setAttribute('data-author-surface', surface);
            showAuthorColour(node);
        }
        if (font.bold)
            st.fontWeight = 'bold';
        if (font.italic)
            st.fontStyle = 'italic';
        var lines = [];
        if (font.underline)
            lines.push('underline');
        if (font.strike)
            lines.push('line-through');
        if (lines.length)
            st.textDecoration = lines.join(' ');
    }

    function actionLink(id, className, text, onClick) {
        var span = el('span', className, text);
        if (id)
            span.id = id;
        span.addEventListener('click', function () {
            if (!span.hasAttribute('data-disabled'))
                onClick();
        });
        return span;
    }

    // The marks after the text: automatic reply, resend.
    function addMarks(bubble, textSpan, entry) {
        if (entry.autoReply) {
            textSpan.insertBefore(document.createTextNode('[自动回复]'), textSpan.firstChild);
            var msgId = String(entry.id || '');
            var stop = layout === 'single'
                ? actionLink('NoHintAutoWriteBack' + msgId.toUpperCase(), 'mark-link', '不再提醒',
                             function () { cellclick(msgId); })
                : actionLink('NoHintAutoWriteBack', 'mark-link', '不再提醒',
                             function () { link('nohintautowriteback', { msg: msgId }); });
            bubble.appendChild(document.createTextNode('\u00a0'));
            bubble.appendChild(stop);
        }
    }

    // The state of each own message, by its id, as the program last told it; a bubble drawn
    // later (the page still loading, an older page) takes it too. An own message shows one
    // state line under its bubble: a clock while it is on its way or waits for the
    // connection, a mark once the server holds all of it, a red mark with the reason and
    // one resend link when it never will by itself.
    var sendStates = Object.create(null);
    var sendStateKinds = ['sending', 'waiting', 'sent', 'notsent'];
    function setSendState(arg) {
        if (!arg || !arg.id || sendStateKinds.indexOf(String(arg.state)) < 0)
            return;
        var id = String(arg.id);
        sendStates[id] = { state: String(arg.state), text: String(arg.text || ''),
                           tip: String(arg.tip || ''), link: String(arg.link || '') };
        var entries = document.querySelectorAll('.receiver');
        for (var i = 0; i < entries.length; ++i) {
            if (entries[i].getAttribute('data-msgid') === id)
                showSendState(entries[i]);
        }
    }
    function showSendState(outer) {
        var id = outer.getAttribute('data-msgid') || '';
        var known = sendStates[id];
        // An entry drawn as not sent before the program said why keeps the resend link.
        if (!known && outer.getAttribute('data-resend') === '1')
            known = { state: 'notsent', text: '', tip: '', link: '[消息可能未送达，请点击重发]' };
        var column = outer.querySelector('.column');
        var old = column && column.querySelector(':scope > .send-state');
        if (old)
            old.remove();
        if (!known || !column)
            return;
        outer.setAttribute('data-state', known.state);
        var line = el('div', 'send-state ' + known.state);
        var mark = el('span', 'state-mark');
        mark.title = known.tip;
        line.appendChild(mark);
        if (known.text)
            line.appendChild(el('span', 'state-text', known.text));
        if (known.state === 'notsent') {
            line.appendChild(actionLink('resendMsg' + id, 'mark-link resend',
                                        known.link || '[消息可能未送达，请点击重发]',
                                        function () { resendMsg(id); }));
        }
        column.appendChild(line);
    }

    function face(entry, clickable) {
        var picture;
        if (entry.face) {
            picture = el('img', 'face');
            setPicture(picture, entry.face);
            picture.alt = '';
        } else {
            picture = el('div', 'face blank', Array.from(String(entry.name || '?'))[0] || '?');
        }
        if (clickable && entry.userId) {
            var userId = String(entry.userId);
            picture.classList.add('clickable');
            picture.addEventListener('click', function () { imageCellclick(userId); });
            picture.addEventListener('contextmenu', function (ev) {
                ev.preventDefault();
                ev.stopPropagation();
                quickmenu(userId);
            });
        }
        return picture;
    }

    // One scroll per frame however many entries arrive in it: reading the page's height
    // lays the page out, which is too dear to do for every entry of a burst. The scroll goes
    // to the end, or to the record last marked when nothing came after it: a page written
    // and then marked shows the mark, not its end.
    var scrollPending = false;
    var scrollTarget = null;
    var scrollBlock = 'center';
    function scrollSoon(target, block) {
        scrollTarget = target;
        scrollBlock = block || 'center';
        if (scrollPending)
            return;
        scrollPending = true;
        requestAnimationFrame(function () {
            scrollPending = false;
            var node = scrollTarget;
            scrollTarget = null;
            if (node && node.isConnected) {
                node.scrollIntoView({ block: scrollBlock });
                return;
            }
            var root = document.scrollingElement || document.documentElement;
            root.scrollTop = root.scrollHeight;
        });
    }
    function scrollToEnd() { scrollSoon(null); }

    // A view at its end stays at its end when its size changes: a column shown or hidden
    // beside it makes its text wrap anew, taller or shorter. Whether it is at its end is
    // known from its last scroll, as the page's resize comes before the scroll it causes.
    var atEnd = true;
    window.addEventListener('scroll', function () {
        var root = document.scrollingElement || document.documentElement;
        atEnd = root.scrollTop + root.clientHeight >= root.scrollHeight - 2;
    }, { passive: true });
    window.addEventListener('resize', function () {
        // A record about to be marked is shown, not the end; a page read from its top (a
        // group's notice) stays where its reader is.
        if (atEnd && !scrollTarget && !document.documentElement.hasAttribute('data-from-top'))
            scrollToEnd();
    });

    // Where each message stands in its conversation's order ([place, stored]), by message id
    // in lower case, told before its entry comes. A catch-up's pages, or two roads at once,
    // may bring entries in another order than the history holds: each goes in before the
    // later ones already shown, so that the page reads as the history does. Entries without
    // a place (notices, lines) stay where they were written.
    var places = {};
    function setPlaces(map) {
        Object.keys(map || {}).forEach(function (id) { places[id.toLowerCase()] = map[id]; });
    }
    function earlier(a, b) { return a[0] < b[0] || (a[0] === b[0] && a[1] < b[1]); }
    // The first of the entries before `end` that stand after the node, or null; a burst in
    // order looks at one entry each.
    function laterThan(node, end) {
        var key = node.tolvaPlace;
        if (!key)
            return null;
        var later = null;
        var s = end ? end.previousElementSibling : body().lastElementChild;
        for (; s; s = s.previousElementSibling) {
            if (!s.tolvaPlace)
                continue;
            if (!earlier(key, s.tolvaPlace))
                break;
            later = s;
        }
        return later;
    }

    function place(node, atTop) {
        var b = body();
        var key = node.getAttribute('data-msgid');
        if (key && places[key.toLowerCase()])
            node.tolvaPlace = places[key.toLowerCase()];
        if (atTop) {
            var more = document.getElementById('addmorerecord');
            b.insertBefore(node, more ? more.nextSibling : b.firstChild);
        } else {
            var bar = document.getElementById('botCenter');
            b.insertBefore(node, laterThan(node, bar) || bar);
        }
        keepOutOfSelection(node, atTop);
    }

    // What is selected stays what it was when an entry comes: after "全选" the selection
    // runs to the page's edge and would take in every entry added there.
    function keepOutOfSelection(node, atTop) {
        var selection = window.getSelection();
        if (!selection || selection.rangeCount === 0 || selection.isCollapsed)
            return;
        var range = selection.getRangeAt(0);
        if (!range.intersectsNode(node))
            return;
        var kept = range.cloneRange();
        if (atTop)
            kept.setStartAfter(node);
        else
            kept.setEndBefore(node);
        selection.removeAllRanges();
        selection.addRange(kept);
    }

    // One chat entry: its time line, then the face and the bubble; own entries ("send") on
    // the right in the accent colour, received ones on the left.
    function chatEntry(entry) {
        var own = entry.kind === 'send';
        var group = layout === 'group' && !own;
        var outer = el('div', own ? 'receiver' : 'sender');
        outer.setAttribute('data-msgid', String(entry.id || ''));
        if (!own && entry.userId)
            outer.setAttribute('data-userid', String(entry.userId));
        if (entry.history)
            outer.classList.add('history');
        if (group && !entry.top && document.getElementById('botCenter') &&
            !document.getElementById('pos'))
            outer.id = 'pos';
        if (entry.time)
            outer.appendChild(el('div', 'timeline', entry.time));
        var row = el('div', 'row');
        var column = el('div', 'column');
        if (group && entry.name)
            column.appendChild(el('div', 'head', entry.name));
        var bubble = el('div', 'content_text');
        var text = el('span', 'text');
        renderContent(text, entry.pieces, !entry.top && !entry.history, entry.parts);
        // Own bubbles keep their readable text colour on the accent.
        var font = entry.font;
        if (own && font)
            font = Object.assign({}, font, { color: '' });
        applyFont(text, font, entry.history && !own, '--recv-bubble');
        bubble.appendChild(text);
        addMarks(bubble, text, entry);
        column.appendChild(bubble);
        row.appendChild(face(entry, group));
        row.appendChild(column);
        outer.appendChild(row);
        if (own) {
            if (entry.resend)
                outer.setAttribute('data-resend', '1');
            showSendState(outer);
        }
        return outer;
    }

    // Every occurrence of a search text in the text nodes under a node, letters a to z
    // compared without case, wrapped in a highlight; the text stays text.
    function markHits(node, keyword) {
        var upper = function (t) { return t.replace(/[a-z]+/g, function (m) { return m.toUpperCase(); }); };
        var key = upper(keyword);
        if (!key)
            return;
        var texts = [];
        var walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT, null);
        while (walker.nextNode())
            texts.push(walker.currentNode);
        texts.forEach(function (t) {
            var value = t.nodeValue, folded = upper(value);
            var at = folded.indexOf(key);
            if (at < 0)
                return;
            var parts = document.createDocumentFragment(), from = 0;
            for (; at >= 0; at = folded.indexOf(key, from)) {
                if (at > from)
                    parts.appendChild(document.createTextNode(value.slice(from, at)));
                parts.appendChild(el('span', 'hit', value.slice(at, at + key.length)));
                from = at + key.length;
            }
            if (from < value.length)
                parts.appendChild(document.createTextNode(value.slice(from)));
            t.parentNode.replaceChild(parts, t);
        });
    }

    // One row of the history list: the author and time, the hidden "messages around" link,
    // the text in the author's font.
    function recordEntry(entry) {
        var own = entry.own;
        var row = el('div', 'record ' + (own ? 'send' : 'recv'));
        if (entry.history)
            row.classList.add('history');
        var msgId = String(entry.id || '');
        row.id = msgId.toLowerCase();
        var head = el('div', 'head');
        head.appendChild(el('span', 'name', entry.name));
        head.appendChild(el('span', 'time', entry.time));
        // Only a search hit offers the messages around it, by a link under the mouse.
        var aroundAction = String(entry.around || '');
        if (aroundAction) {
            var around = el('span', 'around');
            around.id = 'around_' + msgId.toLowerCase();
            var a = el('a', '', '查看前后消息');
            a.href = '#';
            a.addEventListener('click', function (ev) {
                ev.preventDefault();
                link(aroundAction, { msg: msgId });
            });
            around.appendChild(a);
            head.appendChild(around);
            row.addEventListener('mouseenter', function () { addChatLogMessagesAround(row); });
            row.addEventListener('mouseleave', function () { deleteChatLogMessagesAround(row); });
        }
        row.appendChild(head);
        var body = el('div', 'text content_text_plain');
        var text = el('span', '');
        renderContent(text, entry.pieces, false, entry.parts);
        if (entry.mark)
            markHits(text, String(entry.mark));
        applyFont(text, entry.font, entry.history, '--page');
        body.appendChild(text);
        if (entry.autoReply) {
            text.insertBefore(document.createTextNode('[自动回复]'), text.firstChild);
            body.appendChild(document.createTextNode('\u00a0'));
            body.appendChild(actionLink('NoHintAutoWriteBack', 'mark-link', '不再提醒',
                                        function () {
                                            link('nohintautowriteback', { msg: msgId });
                                        }));
        }
        row.appendChild(body);
        return row;
    }

    function addEntry(entry) {
        var node = layout === 'history' ? recordEntry(entry) : chatEntry(entry);
        place(node, !!entry.top);
        applyPending();
        if (!entry.top)
            scrollToEnd();
    }

    // A conversation opened with unread messages: the first of them comes to the top, with the
    // line that ends the history just above it, or the page's end when they all fit below
    // it. The reader starts where the new messages start, never among old ones with the new
    // out of sight.
    function showFirstUnread(msgId) {
        var id = String(msgId || '');
        var node = null;
        Array.prototype.some.call(document.querySelectorAll('[data-msgid]'), function (e) {
            if (e.getAttribute('data-msgid') !== id)
                return false;
            node = e;
            return true;
        });
        if (!node) {
            scrollToEnd();
            return;
        }
        var before = node.previousElementSibling;
        scrollSoon(before && before.classList.contains('historyend') ? before : node, 'start');
    }

    // The history row of a message, marked and scrolled into view (the messages around a
    // search hit).
    function markRecord(msgId) {
        var row = document.getElementById(String(msgId || '').toLowerCase());
        if (!row || !row.classList.contains('record'))
            return;
        row.classList.add('marked');
        scrollSoon(row);
    }

    // A sender's face, once it is known, on her entries already drawn: those that came while
    // her record or face file was still on its way show the default face.
    function setFace(arg) {
        var userId = String(arg.userId || '');
        var url = String(arg.face || '');
        if (!userId || !url)
            return;
        var faces = document.querySelectorAll('.sender[data-userid="' + CSS.escape(userId) +
                                              '"] > .row > .face');
        Array.prototype.forEach.call(faces, function (old) {
            if (old.tagName === 'IMG' && old.getAttribute('src') === url)
                return;
            var clickable = old.classList.contains('clickable');
            old.replaceWith(face({ face: url, userId: userId }, clickable));
        });
    }

    function addNotice(text) {
        var line = el('div', 'notice');
        line.appendChild(el('span', '', text));
        place(line, false);
        scrollToEnd();
    }

    function clear() {
        body().innerHTML = '';
        pending = [];
    }

    // Status updates of attachments, by element id. An update whose attachment is not on
    // the page yet waits (a bounded number of them) until an entry brings it.
    var pending = [];
    var statusPrefixes = ['span_', 'a_cancel_', 'a1_', 'file_', 'img_', 'audio_', 'box_'];
    function byId(prefix, id) { return document.getElementById(prefix + id); }
    function attachmentShown(id) {
        return statusPrefixes.some(function (prefix) { return byId(prefix, id) !== null; });
    }
    function makeInert(a) {
        if (!a)
            return;
        a.textContent = '';
        a.setAttribute('data-disabled', '1');
    }
    function applyStatus(p) {
        var id = String(p.id);
        var status = byId('span_', id);
        if (status && typeof p.status === 'string')
            status.textContent = p.status;
        if (p.cancelInert)
            makeInert(byId('a_cancel_', id));
        if (p.firstInert)
            makeInert(byId('a1_', id));
        (p.links || []).forEach(function (text, i) {
            var a = byId('a' + (i + 1) + '_', id);
            if (!a)
                return;
            a.textContent = String(text);
            a.removeAttribute('data-disabled');
            // A finished download opens what it fetched instead of fetching it again.
            if (p.open && i === 0)
                a.setAttribute('data-action', 'openfile');
        });
        ['a_cancel_', 'a1_'].forEach(function (prefix) {
            var a = byId(prefix, id);
            if (a)
                syncBar(a.parentNode);
        });
        var tile = byId('file_', id);
        if (tile && p.icon) {
            tile.textContent = '';
            tile.className = 'file-icon type picture';
            var icon = el('img', '');
            icon.src = String(p.icon);
            icon.alt = '';
            tile.appendChild(icon);
        }
        var img = byId('img_', id);
        if (img && p.image) {
            setPicture(img, p.image.src);
            if (p.image.width > 0) {
                img.style.width = Number(p.image.width) + 'px';
                img.style.height = Number(p.image.height) + 'px';
            }
            img.title = String(p.image.title || '');
            // A picture that failed offers nothing to open or save.
            if (p.image.failed) {
                img.style.width = '';
                img.style.height = '';
                img.classList.add('failed');
                img.removeAttribute('data-menu');
            } else {
                img.classList.remove('failed');
                img.setAttribute('data-menu', '1');
            }
        }
        var audio = byId('audio_', id);
        if (audio && p.audio)
            audio.src = String(p.audio);
        if (p.scroll)
            scrollToEnd();
    }
    function updateAttachment(p) {
        if (!p || !p.id)
            return;
        if (attachmentShown(String(p.id))) {
            applyStatus(p);
            return;
        }
        pending.push(p);
        if (pending.length > 1000)
            pending.shift();
    }
    function applyPending() {
        if (!pending.length)
            return;
        var waiting = pending;
        pending = [];
        waiting.forEach(function (p) {
            if (attachmentShown(String(p.id)))
                applyStatus(p);
            else
                pending.push(p);
        });
    }

    // Greys out a link, every copy of it (a message shown again keeps its id), and stops
    // their clicks.
    function disableLink(id) {
        document.querySelectorAll('[id="' + CSS.escape(String(id)) + '"]').forEach(function (node) {
            node.setAttribute('style', 'color:#7f7f7f;text-decoration:none;cursor:default');
            node.setAttribute('data-disabled', '1');
            node.onclick = function () { return false; };
        });
    }

    // The length of every voice clip once its audio knows it.
    document.addEventListener('loadedmetadata', function (ev) {
        var audio = ev.target;
        if (!audio.id || audio.id.indexOf('audio_') !== 0)
            return;
        var box = document.getElementById(audio.id.replace('audio_', 'box_'));
        var span = box && box.getElementsByTagName('span')[0];
        if (span)
            span.textContent = Number(audio.duration).toFixed(2) + '"';
    }, true);

    // A click never takes the page anywhere but to an outside address or the program: an
    // anchor of any other kind (a relative name, "about:", "file:", "data:", "javascript:")
    // does nothing.
    document.addEventListener('click', function (ev) {
        var a = ev.target && ev.target.closest ? ev.target.closest('a[href]') : null;
        if (a && a.protocol !== 'http:' && a.protocol !== 'https:')
            ev.preventDefault();
    }, true);

    // No browser menu: a right click on a picture or an entry asks the window for its menu.
    document.addEventListener('contextmenu', function (ev) {
        ev.preventDefault();
        var target = ev.target;
        if (target.closest && target.closest('.face.clickable'))
            return;
        if (target.classList && target.classList.contains('imageList')) {
            if (target.hasAttribute('data-menu'))
                imagemenu(target.getAttribute('data-msg'), target.getAttribute('data-code'));
        }
        else if (target.closest && target.closest('.sender, .receiver, .record'))
            meunclick('');
    });

    return {
        link: link, init: init, setSkin: setSkin, setPicture: setPicture, addEntry: addEntry, addNotice: addNotice,
        addFileNotice: addFileNotice,
        setPlaces: setPlaces,
        initialised: function () { return nonce !== ''; },
        clear: clear, disableLink: disableLink, setSendState: setSendState,
        updateAttachment: updateAttachment,
        markRecord: markRecord, setFace: setFace, showFirstUnread: showFirstUnread,
        layout: layout
    };
})();

// The functions that entries call by name.
// Every picture of the page, in page order, by message and code.
function pagePictures() {
    return Array.prototype.map.call(document.getElementsByClassName('imageList'), function (img) {
        return { msg: img.getAttribute('data-msg') || '', code: img.getAttribute('data-code') || '' };
    });
}
function imageDbclick(msgId, code) {
    tolva.link('openimage', { msg: msgId, code: code, pictures: pagePictures() });
}
// A picture of an HTML box, named by its page address.
function openPicture(address) { tolva.link('openimage', { id: address }); }
function meunclick() { tolva.link('popmenu', {}); }
function quickmenu(userId) { tolva.link('quickpopmenu', { id: userId }); }
function imagemenu(msgId, code) { tolva.link('imagemenu', { msg: msgId, code: code }); }

var voice = { rest: '', playing: '' };
function playAudio(obj) {
    var audio = document.getElementById(obj.id.replace('box_', 'audio_'));
    var img = obj.getElementsByTagName('img')[0];
    if (!audio)
        return;
    if (audio.paused) {
        stopAll();
        if (img)
            setTimeout(function () { tolva.setPicture(img, voice.playing); }, 100);
        audio.play();
    } else {
        if (img)
            tolva.setPicture(img, voice.rest);
        audio.pause();
        audio.currentTime = 0;
    }
}
function stopAll() {
    var all = document.getElementsByTagName('audio');
    for (var i = 0; i < all.length; ++i) {
        var audio = all[i];
        if (audio.paused)
            continue;
        if (audio.played.length && audio.played.end(0) !== 0) {
            var box = document.getElementById(audio.id.replace('audio_', 'box_'));
            var img = box && box.getElementsByTagName('img')[0];
            if (img)
                tolva.setPicture(img, voice.rest);
            audio.pause();
            audio.currentTime = 0;
        }
    }
}
