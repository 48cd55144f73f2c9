/*
 * Carries the whole page as one string: markup, styles and script. The script asks /api/session
 * first; if already signed in, it opens the event stream at /events, and otherwise it posts the
 * secret to /api/login and listens once that succeeds. From then on the line, transfer, log and
 * images events drive the page. An images event carries no list, so the script fetches /api/images
 * again. Uploads and removals go to the image's own address under /api/images/ as PUT and DELETE,
 * and the reason for a refusal is read from the error field of the JSON answer.
 */
#include "web/page.h"

namespace {

// The five bars are the five chunks of 112 sectors, as the window has them.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvendel</title>
<style>
body{font:15px/1.4 system-ui,sans-serif;margin:0 auto;padding:.6em;max-width:56em;color:#222;background:#fafafa}
h1{font-size:1.3em;margin:.2em 0}h2{font-size:1.05em;margin:1em 0 .3em}
section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.5em .7em;margin:.5em 0}
.state{font-weight:bold}.state.serving,.state.caller{color:#186a1c}.state.gone{color:#a11}.state.waiting{color:#8a5a00}
.bars{display:flex;gap:4px;margin:.3em 0}.bar{flex:1;height:14px;background:#e4e4e4;border-radius:3px;overflow:hidden}
.bar div{height:100%;width:0;background:#2d6cdf}
.figures{display:flex;flex-wrap:wrap;gap:.2em 1.2em;font-variant-numeric:tabular-nums}
table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:.25em .4em;border-bottom:1px solid #eee;vertical-align:top}
td.num{text-align:right;font-variant-numeric:tabular-nums}.why{color:#a11;font-size:.9em}
.drop{border:2px dashed #aaa;border-radius:6px;padding:.8em;text-align:center;margin:.4em 0}.drop.over{border-color:#2d6cdf;background:#eef3fd}
pre{white-space:pre-wrap;word-break:break-word;max-height:18em;overflow:auto;font-size:.85em;margin:0}
button{font:inherit}.ok{color:#186a1c}
@media (max-width:560px){thead{display:none}tr{display:block;border-bottom:1px solid #ddd;padding:.3em 0}
td{display:inline-block;border:0;padding:.1em .4em}td.name{display:block;font-weight:bold}}
</style>
</head>
<body>
<h1>Orvendel</h1>
<section id="login" hidden>
<form id="login-form"><label>Secret <input id="secret" type="password" autocomplete="current-password"></label>
<button>Sign in</button> <span id="login-why" class="why"></span></form>
</section>
<section><h2>The line</h2>
<div><span id="line-port"></span> at <span id="line-speed"></span> bit/s: <span id="line-state" class="state">?</span></div>
</section>
<section><h2>The transfer</h2>
<div id="transfer-name">None yet.</div>
<div class="bars" id="bars"></div>
<div class="figures"><span id="transfer-sectors"></span><span id="transfer-rate"></span><span id="transfer-left"></span></div>
<div id="transfer-summary"></div>
</section>
<section><h2>The images</h2>
<div class="drop" id="drop">Drop images here, or <input type="file" id="file-input" multiple></div>
<ul id="upload-results"></ul>
<table id="images"><thead><tr><th>Name</th><th>The remote machine types</th><th>Bytes</th><th>Date</th><th></th></tr></thead><tbody></tbody></table>
</section>
<section><h2>The log</h2><pre id="log"></pre></section>
<script>
"use strict";
const SECTORS=560,CHUNK=112,$=id=>document.getElementById(id);
const states={waiting:"waiting for the device",serving:"serving",caller:"a caller from ",gone:"the line is gone"};
for(let i=0;i<5;i++){const b=document.createElement("div");b.className="bar";b.appendChild(document.createElement("div"));$("bars").appendChild(b);}
function text(id,t){$(id).textContent=t;}
function showLine(l){text("line-port",l.port);text("line-speed",l.speed);const s=$("line-state");
s.className="state "+l.state;s.textContent=states[l.state]+(l.state==="caller"?l.caller:"");}
function showTransfer(t){text("transfer-name",(t.direction==="send"?"Sending ":"Receiving ")+t.name);
[...$("bars").children].forEach((b,k)=>{b.firstChild.style.width=Math.max(0,Math.min(CHUNK,t.sectors-k*CHUNK))*100/CHUNK+"%";});
text("transfer-sectors",t.sectors+" of "+SECTORS+" sectors");text("transfer-rate",t.running&&t.rate?t.rate+" cps":"");
text("transfer-left",t.running&&t.rate?Math.floor(t.secondsLeft/60)+":"+String(t.secondsLeft%60).padStart(2,"0")+" left":"");
text("transfer-summary",t.running?"":t.summary);}
const logLines=[];
function addLog(lines){logLines.push(...lines);logLines.splice(0,logLines.length-200);const p=$("log");
const atEnd=p.scrollTop+p.clientHeight>=p.scrollHeight-4;p.textContent=logLines.join("\n");if(atEnd)p.scrollTop=p.scrollHeight;}
function imageUrl(name){return "/api/images/"+encodeURIComponent(name);}
async function loadImages(){const r=await fetch("/api/images");if(!r.ok)return;const list=(await r.json()).images;
const body=$("images").tBodies[0];body.replaceChildren();
for(const im of list){const tr=body.insertRow();tr.dataset.name=im.name;
const name=tr.insertCell();name.className="name";name.textContent=im.name;
const typed=tr.insertCell();if(im.unreachable){const w=document.createElement("span");w.className="why";w.textContent="cannot be fetched: "+im.unreachable;typed.appendChild(w);}else typed.textContent=im.typed;
const bytes=tr.insertCell();bytes.className="num";bytes.textContent=im.bytes.toLocaleString("en");
tr.insertCell().textContent=new Date(im.modified*1000).toLocaleString();
const act=tr.insertCell();const a=document.createElement("a");a.href=imageUrl(im.name);a.download=im.name;a.textContent="Download";act.appendChild(a);
const del=document.createElement("button");del.textContent="Delete";del.onclick=()=>remove(im.name,tr);act.append(" ",del);}}
async function reason(r){try{return (await r.json()).error;}catch(e){return r.statusText;}}
async function remove(name,tr){if(!confirm("Delete "+name+"?"))return;const r=await fetch(imageUrl(name),{method:"DELETE"});
if(!r.ok){const w=document.createElement("div");w.className="why";w.textContent=await reason(r);tr.cells[0].appendChild(w);}}
async function upload(files){for(const f of files){const li=document.createElement("li");li.textContent=f.name+": sending";$("upload-results").appendChild(li);
const r=await fetch(imageUrl(f.name),{method:"PUT",body:f});li.className=r.ok?"ok":"why";li.textContent=f.name+": "+(r.ok?"added":await reason(r));}
loadImages();}
$("file-input").onchange=e=>{upload([...e.target.files]);e.target.value="";};
const drop=$("drop");drop.ondragover=e=>{e.preventDefault();drop.classList.add("over");};
drop.ondragleave=()=>drop.classList.remove("over");
drop.ondrop=e=>{e.preventDefault();drop.classList.remove("over");upload([...e.dataTransfer.files]);};
function listen(){const es=new EventSource("/events");
es.addEventListener("line",e=>showLine(JSON.parse(e.data)));
es.addEventListener("transfer",e=>{const t=JSON.parse(e.data);if(t.name)showTransfer(t);});
es.addEventListener("log",e=>addLog(JSON.parse(e.data).lines));
es.addEventListener("images",()=>loadImages());
es.onopen=()=>{logLines.length=0;};
es.onerror=()=>{$("line-state").textContent="the server cannot be reached";};}
async function start(){const s=await (await fetch("/api/session")).json();
if(s.in){$("login").hidden=true;listen();return;}
$("login").hidden=false;$("login-form").onsubmit=async e=>{e.preventDefault();
const r=await fetch("/api/login",{method:"POST",body:$("secret").value});
if(r.ok){$("login").hidden=true;logLines.length=0;listen();}else text("login-why",await reason(r));};}
start();
</script>
</body>
</html>
)html";

}  // namespace

// The script relies on what CLiveState writes: the state names pick its texts and style classes,
// and the JSON fields are read by name, so a rename there needs one here. The 560 sectors, the
// chunks of 112 and the 200 log lines are written out in the script too, and do not follow a
// change of the C++ constants. At 300 sectors the first two bars are full, the third shows 300 -
// 224 = 76 of 112, about 68%, and the last two are empty.
std::string_view PageHtml() {
    // The view refers to a constant that lives as long as the program, so callers may keep it.
    // Within the page, the log is emptied whenever a stream opens, because a stream with a new
    // Seen gets the kept lines again and they would show twice. A transfer event without a name is
    // passed over, which leaves "None yet." standing until the first transfer. File names and
    // reasons are set through textContent, so markup in them shows as plain text. The time left is
    // split into minutes and seconds: 125 seconds show as 2:05.
    return kPage;
}
