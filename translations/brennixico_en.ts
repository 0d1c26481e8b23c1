<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Crop</name>
    <message>
        <source>裁剪设置</source>
        <translation>Crop Settings</translation>
    </message>
    <message>
        <source>Icon:</source>
        <translation>Icon:</translation>
    </message>
    <message>
        <source>裁剪预览</source>
        <translation>Crop Preview</translation>
    </message>
    <message>
        <source>左:</source>
        <translation>Left:</translation>
    </message>
    <message>
        <source>上:</source>
        <translation>Top:</translation>
    </message>
    <message>
        <source>确定(&amp;OK)</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>FailureText</name>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>没有访问权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>系统不允许这个操作</source>
        <translation>the system does not permit this</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>文件系统是只读的</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>没有给出文件名。</source>
        <translation>No file name was given.</translation>
    </message>
    <message>
        <source>文件不存在。</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是文件。</source>
        <translation>It is a folder, not a file.</translation>
    </message>
    <message>
        <source>无法打开文件（%1）。</source>
        <translation>The file cannot be opened (%1).</translation>
    </message>
    <message>
        <source>无法打开文件。</source>
        <translation>The file cannot be opened.</translation>
    </message>
    <message>
        <source>文件是空的。</source>
        <translation>The file is empty.</translation>
    </message>
    <message>
        <source>无法完整读取文件。</source>
        <translation>The file could not be read completely.</translation>
    </message>
    <message>
        <source>这不是能读取的图片格式（BMP、DIB、JPEG、GIF、PNG、WMF 或 EMF）。</source>
        <translation>It is not a picture in a format that can be read (BMP, DIB, JPEG, GIF, PNG, WMF or EMF).</translation>
    </message>
    <message>
        <source>图片大小为 %1 × %2 像素，超过了图片最多可有的 %3 百万像素。</source>
        <translation>It measures %1 × %2 pixels, more than the %3 megapixels a picture may have.</translation>
    </message>
    <message>
        <source>这个 %1 文件的数据无法解码，文件可能已损坏。</source>
        <translation>Its %1 data cannot be decoded; the file may be damaged.</translation>
    </message>
    <message>
        <source>动画超过了 %1 帧。</source>
        <translation>It has more than %1 frames.</translation>
    </message>
    <message>
        <source>第 %1 帧无法解码。</source>
        <translation>Frame %1 cannot be decoded.</translation>
    </message>
    <message>
        <source>没有可以保存的图片。</source>
        <translation>There is no picture to save.</translation>
    </message>
    <message>
        <source>无法生成 %1 文件的数据。</source>
        <translation>The %1 data could not be made.</translation>
    </message>
    <message>
        <source>无法写入文件（%1）。</source>
        <translation>The file could not be written (%1).</translation>
    </message>
    <message>
        <source>图标的每边必须是 1 到 %1 像素。</source>
        <translation>An icon must measure 1 to %1 pixels a side.</translation>
    </message>
    <message>
        <source>图标的遮罩与颜色图像大小不一致。</source>
        <translation>The icon&apos;s mask does not match its colours.</translation>
    </message>
    <message>
        <source>图标的颜色表最多只能有 %1 种颜色。</source>
        <translation>An icon&apos;s colour table holds at most %1 colours.</translation>
    </message>
    <message>
        <source>无法生成图标。</source>
        <translation>The icon could not be made.</translation>
    </message>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>无法写入图标文件（%1）。</source>
        <translation>The icon file could not be written (%1).</translation>
    </message>
    <message>
        <source>内存不足。</source>
        <translation>There is not enough memory.</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>There is other picture with this name</source>
        <translation>A picture with this name is already in the list.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Bitmap Files|**.bmp;**.dib|JPEG Files|**.jpg;**.jpeg|Gif Files|**.gif|Others|**.wmf;**.emf;**.png|All Picture Files|**bmp;**.dib;**.jpg;**.jpeg;**.gif;**.emf;**.wmf;**.png</source>
        <translation>Bitmap Files|**.bmp;**.dib|JPEG Files|**.jpg;**.jpeg|GIF Files|**.gif|Others|**.wmf;**.emf;**.png|All Picture Files|**bmp;**.dib;**.jpg;**.jpeg;**.gif;**.emf;**.wmf;**.png</translation>
    </message>
    <message>
        <source>选择以下格式的图片 (BMP,JPG,GIF, WMF,EMF)   转为 (ICO或BMP)</source>
        <translation>Turn pictures (BMP, JPG, GIF, WMF, EMF) into icons (ICO or BMP)</translation>
    </message>
    <message>
        <source>选择导入方式:</source>
        <translation>Where do the pictures come from?</translation>
    </message>
    <message>
        <source>从剪贴板导入(&amp;C)</source>
        <translation>From the c&amp;lipboard</translation>
    </message>
    <message>
        <source>打开目录(&amp;F)</source>
        <translation>From &amp;files</translation>
    </message>
    <message>
        <source>Drag file(s) to me or click Add</source>
        <translation>Drag files here or click Add</translation>
    </message>
    <message>
        <source>添加(&amp;A)</source>
        <translation>&amp;Add...</translation>
    </message>
    <message>
        <source>移除(&amp;R)</source>
        <translation>&amp;Remove</translation>
    </message>
    <message>
        <source>下一步(&amp;N)</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Get Pictures</source>
        <translation>Get Pictures</translation>
    </message>
    <message>
        <source>“%1”是文件夹，不是图片。</source>
        <translation>&quot;%1&quot; is a folder, not a picture.</translation>
    </message>
    <message>
        <source>“%1”的名称不以 .bmp、.dib、.jpg、.jpeg、.gif、.png、.wmf 或 .emf 结尾。</source>
        <translation>The name &quot;%1&quot; does not end in .bmp, .dib, .jpg, .jpeg, .gif, .png, .wmf or .emf.</translation>
    </message>
    <message>
        <source>剪贴板上没有图片。</source>
        <translation>There is no picture on the clipboard.</translation>
    </message>
    <message>
        <source>无法保存剪贴板上的图片：
%1</source>
        <translation>The clipboard picture could not be saved:
%1</translation>
    </message>
</context>
<context>
    <name>Form3</name>
    <message>
        <source>Ther is 2 Methods for 16 Colors Icon Please chose Yes for first method or no for second method</source>
        <translation>There are two ways to make a 16-colour icon. Choose Yes for the first method or No for the second.</translation>
    </message>
    <message>
        <source>选择输出设置:</source>
        <translation>Choose the icon&apos;s settings:</translation>
    </message>
    <message>
        <source>尺寸</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>16 X 16</source>
        <translation>16 X 16</translation>
    </message>
    <message>
        <source>32 X 32</source>
        <translation>32 X 32</translation>
    </message>
    <message>
        <source>48 X 48</source>
        <translation>48 X 48</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Colours</translation>
    </message>
    <message>
        <source>黑白2色</source>
        <translation>2 colours</translation>
    </message>
    <message>
        <source>16 色</source>
        <translation>16 colours</translation>
    </message>
    <message>
        <source>256 色</source>
        <translation>256 colours</translation>
    </message>
    <message>
        <source>24 位色</source>
        <translation>24-bit colour</translation>
    </message>
    <message>
        <source>图片输出方式</source>
        <translation>How the picture fits</translation>
    </message>
    <message>
        <source>按比例输出(&amp;S)</source>
        <translation>&amp;Scale</translation>
    </message>
    <message>
        <source>裁剪输出</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>裁剪设置</source>
        <translation>Crop Settings</translation>
    </message>
    <message>
        <source>下一步(&amp;N)</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>无法载入图片“%1”：
%2

跳过这个文件，继续转换其余的文件吗？</source>
        <translation>The picture &quot;%1&quot; cannot be loaded:
%2

Skip this file and go on with the others?</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Choose</translation>
    </message>
</context>
<context>
    <name>Form5</name>
    <message>
        <source>选择输出格式：</source>
        <translation>Choose the output format:</translation>
    </message>
    <message>
        <source>&amp;ICO</source>
        <translation>&amp;ICO</translation>
    </message>
    <message>
        <source>&amp;BMP</source>
        <translation>BM&amp;P</translation>
    </message>
    <message>
        <source>选择输出目录：</source>
        <translation>Choose the output file:</translation>
    </message>
    <message>
        <source>浏览(B&amp;)</source>
        <translation>Bro&amp;wse...</translation>
    </message>
    <message>
        <source>遮罩(&amp;M)</source>
        <translation>&amp;Mask...</translation>
    </message>
    <message>
        <source>BMP必须是24位色</source>
        <translation>A BMP is always 24-bit colour</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>ICO Files|**.ico</source>
        <translation>ICO Files|**.ico</translation>
    </message>
    <message>
        <source>Bmp Files|**.bmp</source>
        <translation>BMP Files|**.bmp</translation>
    </message>
    <message>
        <source>%1 已存在。
要替换它吗？</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>确认保存</source>
        <translation>Confirm Save</translation>
    </message>
    <message>
        <source>文件没有保存：
%1

%2</source>
        <translation>The file was not saved:
%1

%2</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>Form7</name>
    <message>
        <source>完成(&amp;F)</source>
        <translation>&amp;Finish</translation>
    </message>
    <message>
        <source>全部成功转换！</source>
        <translation>All converted successfully!</translation>
    </message>
    <message>
        <source>已转换 %1 个文件，跳过 %2 个</source>
        <translation>%1 converted, %2 skipped</translation>
    </message>
    <message>
        <source>跳过的文件：%1</source>
        <translation>Skipped: %1</translation>
    </message>
</context>
<context>
    <name>MskColor</name>
    <message>
        <source>遮罩</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>遮罩设置</source>
        <translation>Mask by</translation>
    </message>
    <message>
        <source>像素方式</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>颜色方式</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>自动遮罩</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>刷新(&amp;R)</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message>
        <source>确定(&amp;OK)</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>PageWindow</name>
    <message>
        <source>BrennixICO图标转换器</source>
        <translation>BrennixICO Icon Converter</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>后退(&amp;B)</source>
        <translation>&amp;Back</translation>
    </message>
    <message>
        <source>放弃(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
</context>
<context>
    <name>Wait</name>
    <message>
        <source>请稍后</source>
        <translation>Please wait</translation>
    </message>
</context>
<context>
    <name>frmAbout</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Brennix在线转换请登录(支持ICO分层)</source>
        <translation>Convert online at Brennix (multi-layer ICO supported):</translation>
    </message>
</context>
</TS>
